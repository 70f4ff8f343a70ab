#pragma once
// One program per library. The program that holds its data folder's lock
// (platform/dirs/folder_lock.hpp) runs as a GtkApplication whose D-Bus name
// is made from that folder, so a second launch on the same library, which
// cannot take the lock, asks the first one on the session bus to bring its
// window forward. Launches on two libraries have two names and never reach
// each other, even when they share a bus (two profiles, or test runs side
// by side); the lock alone decides who may open a library, whichever
// session or user account of the home folder a launch comes from.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lk::shell {

// The application id of the program for the library in `library`: the
// identifier itself for the default data folder (`default_library`), else
// the identifier followed by ".L" and 16 hexadecimal digits of the SHA-256
// of the folder's canonical path. Both folders are compared in their
// canonical forms where they resolve.
std::string application_id_for(std::string_view identifier, const std::filesystem::path& library,
                               const std::optional<std::filesystem::path>& default_library);

// The object path GApplication exports for `application_id`.
std::string application_object_path(std::string_view application_id);

// How long a launch waits for the program it asks: one that is stopped or
// whose main loop hangs must not keep it for D-Bus's default of 25 s.
inline constexpr int kActivateTimeoutMs = 2000;

// Asks the program that owns `application_id` on this session's bus to
// bring its window forward (org.freedesktop.Application.Activate, with the
// launcher's startup-notification id), and waits for its answer, at most
// kActivateTimeoutMs. Fails when there is no session bus or no such program
// answers, with plain sentences for the user: why, and what to do.
lk::Status ask_to_come_forward(const std::string& application_id);

// Shows `title` and `text` in a message window of their own and waits until
// it is closed, or an end signal (SIGTERM, SIGINT, SIGHUP) comes. For a
// start that is refused before any window exists: started from a menu, the
// program has no other way to be seen. Nothing when there is no display.
// Starts GTK itself (with the program's arguments).
void show_refusal(const std::string& title, const std::string& text, int* argc, char*** argv);

}  // namespace lk::shell
