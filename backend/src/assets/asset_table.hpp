#pragma once
// The front end compiled into the program: a read-only table of files keyed
// by path ("/index.html", "/assets/main-….js"), each one Brotli stream. The
// build produces the table as one blob (see asset_pack.hpp); this reader
// works on the blob in place, so opening it costs nothing and a lookup costs
// one hash and one key comparison. Nothing is cached: every lookup decodes
// its file again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lk::assets {

using Bytes = std::vector<std::uint8_t>;

class AssetTable {
 public:
  // An empty table (every lookup gives nothing).
  AssetTable() = default;
  // Reads a blob made by pack_table(). A blob that fails its checks gives
  // nullopt; the bytes must outlive the table.
  static std::optional<AssetTable> open(std::span<const std::uint8_t> blob);

  std::size_t size() const { return count_; }
  // The key of entry i (0 <= i < size()), in the order the build stored them.
  std::string_view key_at(std::size_t i) const;
  // The stored (compressed) stream of a key, or nothing when absent.
  std::optional<std::span<const std::uint8_t>> stream(std::string_view key) const;
  // The decoded bytes of a key; nothing when absent or when its stream does
  // not decode.
  std::optional<Bytes> get(std::string_view key) const;

 private:
  std::optional<std::size_t> find(std::string_view key) const;

  const std::uint8_t* base_ = nullptr;
  std::size_t count_ = 0, slots_ = 0, buckets_ = 0;
  const std::uint8_t* disp_ = nullptr;
  const std::uint8_t* slot_ = nullptr;
  const std::uint8_t* entries_ = nullptr;
};

// Decodes one complete Brotli stream with 4 KiB input and output buffers;
// nothing when the stream is damaged, truncated or has trailing bytes.
std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stream);

// The hash shared by the packer and the reader.
std::uint64_t key_hash(std::string_view key);
std::uint32_t bucket_of(std::uint64_t h, std::uint32_t buckets);
std::uint32_t slot_of(std::uint64_t h, std::uint32_t displacement, std::uint32_t slots);

// What a page request of the app's own origin is answered with.
struct Served {
  Bytes body;
  std::string content_type;
  std::string key;  // the table key that answered
};

// Path part of a request (query and fragment are cut here) -> the file, by
// the chain: the path, path + ".html", path + "/index.html", "/index.html".
// nullopt means nothing answered (the caller reports "asset not found: ").
std::optional<Served> resolve(const AssetTable& table, std::string_view request_path);
// The request path as the chain sees it: query and fragment cut, one trailing
// "/" dropped, percent-decoded as UTF-8 (invalid sequences replaced), empty
// -> "/index.html".
std::string normalize_request_path(std::string_view request_path);
// Content type from the bytes' signature where known, else from the path's
// ending; ".svg" goes by its ending alone.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> body);

}  // namespace lk::assets
