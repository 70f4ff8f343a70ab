#pragma once
// Build side of the asset table: compresses files into Brotli streams and
// lays out the blob that AssetTable reads (header, perfect-hash map, entry
// records, keys, streams).
#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"

namespace lk::assets {

struct PackEntry {
  std::string key;  // "/" + path relative to the output folder
  Bytes stream;     // one complete Brotli stream
};

// One Brotli stream with a 22-bit window. Where compression would not make
// the file smaller, the stream holds the bytes as uncompressed meta-blocks
// followed by an empty last meta-block.
Bytes brotli_encode(const Bytes& data, int quality);
// Only the uncompressed form (exposed for tests).
Bytes brotli_stored_stream(const Bytes& data);

// Lays out the blob. Throws std::invalid_argument on duplicate keys.
Bytes pack_table(const std::vector<PackEntry>& entries);

}  // namespace lk::assets
