#pragma once
// The commands that load, save, import, export and configure the library.
#include <string>
#include <vector>

#include "agents/store/records/snapshot.hpp"

namespace lk::commands {

class Dispatcher;
struct AppState;
class Host;

void register_library_commands(Dispatcher& d);

// Reads and parses the library file ahead of the first load_snapshot (on a
// worker, at start-up): that load then only checks that the file is still
// the one read. Takes the store lock alone.
void read_library_ahead(AppState& state);

// Re-points each item's preview_path to a preview file of the expected name
// in the current preview folder, else in the first legacy one that has it.
void repair_preview_paths(std::vector<store::GifItem>& items);

// The preview name the repair looks for: md5(file_path) "-" stem ".png".
std::string repaired_preview_file_name(const std::string& file_path);

// An imported library file is outside input, and its folders become part
// of the local files the pages may read: only absolute folders that
// store::library_folder_refusal lets through (not the file-system root,
// lexically, through links or mounted again, nor on one of the kernel's own
// file systems or through /proc or /sys, nor holding a NUL byte) are taken
// in, and of the items' preview addresses only local asset addresses are
// kept. Returns the paths of the folders left out.
std::vector<std::string> drop_unsafe_imported_records(store::GifLibrarySnapshot& imported);

// Appends the imported folders and items whose paths are new, and the
// colours of tags that have none; everything else stays the current one's.
store::GifLibrarySnapshot merge_imported_library(store::GifLibrarySnapshot current,
                                                 store::GifLibrarySnapshot imported);

// Retitles the help window after the settings changed.
void retitle_help_window(Host& host, const std::string& code);

}  // namespace lk::commands
