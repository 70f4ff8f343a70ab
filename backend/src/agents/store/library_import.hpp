#pragma once
// What an imported library file may bring in, and how it joins the library.
#include <string>
#include <vector>

#include "agents/store/records/snapshot.hpp"

namespace lk::store {

// An imported library file is outside input, and its folders become part
// of the local files the pages may read: only absolute folders that
// library_folder_refusal lets through (not the file-system root,
// lexically, through links or mounted again, nor on one of the kernel's own
// file systems or through /proc or /sys, nor holding a NUL byte) are taken
// in, and of the items' preview addresses only local asset addresses are
// kept. Returns the paths of the folders left out.
std::vector<std::string> drop_unsafe_imported_records(GifLibrarySnapshot& imported);

// The library an import leaves. A replacement is the imported library,
// with the GIPHY key in use when the file has none (exports leave it out).
// A merge appends the imported folders and items whose paths are new, and
// the colours of tags that have none; everything else stays the current
// one's.
GifLibrarySnapshot library_after_import(GifLibrarySnapshot current, GifLibrarySnapshot imported, bool replace);

}  // namespace lk::store
