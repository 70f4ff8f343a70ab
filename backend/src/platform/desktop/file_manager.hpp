#pragma once
// Showing folders and files in the desktop's file manager: the
// org.freedesktop.FileManager1 service on the session bus (ShowFolders,
// ShowItems with file:// URIs); when no file manager answers there, the
// folder's URI is handed to the desktop's default application for it
// through GIO, as addresses are.
//
// Every routine here blocks its thread until the file manager has answered
// or the application was started, except reveal_in_explorer_detached. None
// of them may be called with the main thread waiting for it.
#include <string>

#include "base/result.hpp"

namespace lk::desktop {

// How a request to show something ended.
struct ShowOutcome {
  enum class Via { FileManager, Opener };
  Via via = Via::FileManager;
  bool started = true;  // false: no application could be started for the folder (`error` says why)
  std::string error;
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
//   open_folder:    "Failed to open folder: {reason}"
//   show_in_folder: "Failed to open folder: {reason}"
//   reveal_in_explorer: "File does not exist: {path}",
//                   "Failed to open in Explorer: {reason}" (a NUL byte too)
Status open_folder(const std::string& folder_path);
Status show_in_folder(const std::string& file_path);
Status reveal_in_explorer(const std::string& path);

// For the main thread, which must not wait: checks the path at once (the
// same "File does not exist: {path}" failure), then shows the file from a
// thread of its own and writes a "[FileManager] " line when that fails.
Status reveal_in_explorer_detached(const std::string& path);

// Whether `path` is absolute and names an existing folder / regular file
// (links followed).
bool is_existing_folder(const std::string& path);
bool is_existing_file(const std::string& path);

}  // namespace lk::desktop
