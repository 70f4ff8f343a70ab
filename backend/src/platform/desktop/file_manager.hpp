#pragma once
// Showing folders and files in the desktop's file manager: the
// org.freedesktop.FileManager1 service on the session bus (ShowFolders,
// ShowItems with file:// URIs); when the bus has no file manager, the
// folder's URI is handed to the desktop's default application for it
// through GIO, as addresses are. An error the file manager answers with is
// the failure; so is an application that cannot be started.
//
// Every routine here blocks its thread until the file manager has answered,
// or the application started for the folder has ended (for at most a few
// seconds: one that keeps running counts as shown). None of them may run on
// the main thread or be waited for there.
#include <optional>
#include <string>

#include "base/result.hpp"

namespace lk::desktop {

// How a request to show something ended.
struct ShowOutcome {
  enum class Via { FileManager, Opener };
  Via via = Via::FileManager;
  // false: the file manager refused, or no application could be started
  // for the folder (`error` says why)
  bool started = true;
  std::string error;
  // How the application started for the folder ended, when it ended within
  // the wait (a waitpid status); none for the file manager, an application
  // started over the bus or one still running.
  std::optional<int> wait_status;
};

// A folder window for `folder` (an absolute path).
ShowOutcome show_folder(const std::string& folder);
// The folder holding `file` (an absolute path) with the file selected; the
// opener fallback can only open the folder.
ShowOutcome show_item(const std::string& file);

// "exit code: N" for a process that exited; N in decimal, or for a code
// whose highest bit is set in lower-case hexadecimal with "0x". A process
// ended by a signal gives "signal: N".
std::string exit_status_text(int wait_status);
std::string exit_code_text(int code);

// The command routines, with their error texts. Paths must be absolute,
// hold no NUL byte and exist (a folder for open_folder, a regular file for
// the others), so a page cannot make them open an address, pass an option
// or show another file than the one named.
//   open_folder:    "Failed to open folder: {reason}", and "Failed to open
//                   folder: the application that opens folders exited with
//                   status {exit_status_text}" when the application started
//                   for the folder ends with another status than 0
//   show_in_folder: the same
//   reveal_in_explorer: "File does not exist: {path}",
//                   "Failed to open in the file manager: {reason}" (a NUL byte too),
//                   "The file manager exited with status {exit_status_text}" when the
//                   application started for the folder ends with another
//                   status than 0
Status open_folder(const std::string& folder_path);
Status show_in_folder(const std::string& file_path);
Status reveal_in_explorer(const std::string& path);

// What reveal_in_explorer checks before it shows anything, with the same
// failures; it only looks at the file system, so the main thread may call it.
Status check_revealable(const std::string& path);

// Whether `path` is absolute and names an existing folder / regular file
// (links followed).
bool is_existing_folder(const std::string& path);
bool is_existing_file(const std::string& path);

}  // namespace lk::desktop
