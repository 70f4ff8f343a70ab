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

// Re-points each item's preview_path to a preview file of the expected name
// in the current preview folder, else in the first legacy one that has it.
void repair_preview_paths(std::vector<store::GifItem>& items);

// The preview name the repair looks for: md5(file_path) "-" stem ".png".
std::string repaired_preview_file_name(const std::string& file_path);

// Appends the imported folders and items whose paths are new, and the
// colours of tags that have none; everything else stays the current one's.
store::GifLibrarySnapshot merge_imported_library(store::GifLibrarySnapshot current,
                                                 store::GifLibrarySnapshot imported);

// Retitles the help window after the settings changed.
void retitle_help_window(Host& host, const std::string& code);

}  // namespace lk::commands
