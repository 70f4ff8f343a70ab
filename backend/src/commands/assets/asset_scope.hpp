#pragma once
// Local files for the pages: asset://localhost/<path as one URI component>.
// A request is decoded once, resolved to its real path (symlinks included)
// and served only when that path lies, whole components compared, inside a
// library folder as the library stands at the time of the request or inside
// one of the application's data folders. Only regular files are served.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "commands/state/app_state.hpp"
#include "shell/shell.hpp"

namespace lk::commands::assets {

// Percent-decodes the path of an address exactly once ("%252e" gives "%2e").
// Refuses a "%" not followed by two hexadecimal digits, a NUL byte (encoded
// or literal), a result that is not well-formed UTF-8 (the front end only
// builds addresses from text, so no stored path can need other bytes), and
// a path that does not begin with "/".
lk::Result<std::string> decode_asset_path(std::string_view encoded);

// store::app_data_folders() as texts: the application's data folders under
// the roaming data folder; none when there is no roaming folder.
std::vector<std::string> app_data_roots();

// The real path of `path` when it lies inside one of `roots`. Each root is
// resolved with realpath too; a root that is empty, relative, holds a NUL
// byte, does not resolve, resolves to "/" (a folder of the whole disk saved
// by a page, a symlinked folder re-pointed at the root) or lies on proc,
// sysfs or devtmpfs is skipped.
lk::Result<std::filesystem::path> resolve_in_scope(const std::string& path,
                                                      std::span<const std::string> roots);

// "image/gif", "image/webp", "image/png", "image/jpeg" by the file's first
// bytes; "application/octet-stream" for anything else.
std::string content_type_of(std::span<const std::uint8_t> head);

// Opens a path as resolve_in_scope gave it, for streaming: regular files
// only (a FIFO, device or directory is refused without opening it or
// blocking), size from the open descriptor, content type from its first
// bytes, descriptor left at offset 0. A path that changed between resolving
// and opening (a component swapped for a symlink) is refused.
lk::Result<shell::AssetFile> open_asset_file(const std::filesystem::path& resolved);

// One whole request: decode, scope (the given library folders plus the
// application's data folders), open.
lk::Result<shell::AssetFile> answer_asset_request(std::string_view encoded,
                                                     std::span<const std::string> library_folders);

// The handler for the shell: reads the folder list from the state's library
// at each request (the library lock is held only to copy the paths).
shell::AssetFileHandler make_asset_file_handler(std::shared_ptr<AppState> state);

}  // namespace lk::commands::assets
