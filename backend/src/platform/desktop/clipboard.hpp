#pragma once
// The desktop clipboard holding a list of files, the way file managers and
// chat applications exchange them: "text/uri-list" (percent-encoded file://
// URIs, one per CRLF-ended line), "x-special/gnome-copied-files" ("copy"
// then one URI a line) and the paths as UTF-8 text.
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lk::desktop {

// Texts of the clipboard errors.
inline constexpr const char* kClipboardUnconvertible =
    "The image or the text that was about the be transferred to/from the clipboard could not be "
    "converted to the appropriate format.";
inline constexpr const char* kClipboardUnknownPrefix =
    "Unknown error while interacting with the clipboard: ";

// Resolves every path to its final form (absolute, normalised, links
// followed); paths that cannot be resolved are left out without a report.
// Then makes the program the clipboard's owner with that list, on the main
// thread, and returns once the clipboard is set. The content is served for
// as long as the program owns the clipboard and may be handed to a
// clipboard manager (see store_clipboard_for_exit). Blocking: call it from
// a worker thread (or the main thread itself).
Status set_clipboard_file_list(const std::vector<std::string>& paths);

// Hands what the program put on the clipboard to a running clipboard
// manager, so that it can still be pasted after the program has ended. For
// the shell to call on the main thread when its loop has ended; waits a
// short while for the manager (GTK's own wait). gtk_main() does this by
// itself when it returns.
void store_clipboard_for_exit();

// The clipboard forms of a list of final paths.
struct FileListForms {
  std::string uri_list;      // "file:///a%20b\r\nfile:///c\r\n"
  std::string gnome_copied;  // "copy\nfile:///a%20b\nfile:///c"
  std::string text;          // "/a b\n/c"
};
FileListForms file_list_forms(const std::vector<std::string>& final_paths);

}  // namespace lk::desktop
