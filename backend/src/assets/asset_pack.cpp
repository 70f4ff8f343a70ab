/*
 * Compresses files into Brotli streams and lays keyed streams out as the single blob that
 * AssetTable::open reads in place. brotli_encode falls back on brotli_stored_stream, while
 * pack_table copies the streams it is given without looking inside them. Keys are placed with
 * key_hash, bucket_of and slot_of, which the reader calls too, so a change to these or to the
 * field order here must reach both sides.
 */
#include "assets/asset_pack.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace lk::assets {

namespace {

constexpr int kWindowBits = 22;
constexpr std::uint32_t kNone = 0xffff'ffff;

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// Little-endian bit writer for the stream header of the stored form.
struct BitWriter {
  Bytes out;
  std::uint64_t acc = 0;
  int bits = 0;
  // Bits fill each byte from its lowest end. Fewer than 8 stay pending in acc between calls, so
  // the widest field written here, 24 bits, fits easily.
  void put(std::uint64_t v, int n) {
    acc |= v << bits;
    bits += n;
    while (bits >= 8) {
      out.push_back(std::uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  void align() {
    if (bits > 0) put(0, 8 - bits);
  }
};

}  // namespace

Bytes brotli_stored_stream(const Bytes& data) {
  BitWriter w;
  // WBITS for a 22-bit window: 1, then (22 - 17) in three bits.
  w.put(1 | ((kWindowBits - 17) << 1), 4);
  std::size_t pos = 0;
  constexpr std::size_t kMaxBlock = std::size_t(1) << 24;
  while (pos < data.size()) {
    std::size_t len = std::min(kMaxBlock, data.size() - pos);
    std::size_t mlen = len - 1;
    // The length is stored minus one in the fewest nibbles allowed: 65536 bytes give mlen 65535
    // and 4 nibbles, 65537 bytes give 65536 and 5.
    int nibbles = mlen < (1u << 16) ? 4 : mlen < (1u << 20) ? 5 : 6;
    w.put(0, 1);             // ISLAST
    w.put(nibbles - 4, 2);   // MNIBBLES
    w.put(mlen, nibbles * 4);
    w.put(1, 1);             // ISUNCOMPRESSED
    // The raw bytes go straight into out, past the accumulator, so no bit may be pending here.
    w.align();
    w.out.insert(w.out.end(), data.begin() + std::ptrdiff_t(pos),
                 data.begin() + std::ptrdiff_t(pos + len));
    pos += len;
  }
  // Empty data skips the loop and gives one byte: the four window bits, these two and padding.
  w.put(1, 1);  // ISLAST
  w.put(1, 1);  // ISLASTEMPTY
  w.align();
  return w.out;
}

Bytes brotli_encode(const Bytes& data, int quality) {
  std::size_t cap = BrotliEncoderMaxCompressedSize(data.size());
  // The bound is 0 when it would overflow; the stored form still catches a buffer that proves too
  // small.
  if (cap == 0) cap = data.size() + 1024;
  Bytes out(cap);
  std::size_t size = cap;
  if (BrotliEncoderCompress(quality, kWindowBits, BROTLI_MODE_GENERIC, data.size(), data.data(),
                            &size, out.data()) &&
      size < data.size()) {
    out.resize(size);
    return out;
  }
  return brotli_stored_stream(data);
}

Bytes pack_table(const std::vector<PackEntry>& entries) {
  std::unordered_set<std::string> seen;
  for (const auto& e : entries)
    if (!seen.insert(e.key).second) throw std::invalid_argument("duplicate asset key: " + e.key);

  const std::uint32_t n = std::uint32_t(entries.size());
  // At least one slot more than there are keys: 100 keys give 126 slots and 33 buckets.
  const std::uint32_t m = n == 0 ? 1 : n + n / 4 + 1;
  const std::uint32_t r = n == 0 ? 1 : std::max<std::uint32_t>(1, n / 3);

  // Hash-and-displace: place the fullest buckets first, each with the first
  // displacement that sends all its keys to free, distinct slots.
  std::vector<std::uint64_t> hashes(n);
  std::vector<std::vector<std::uint32_t>> buckets(r);
  for (std::uint32_t i = 0; i < n; ++i) {
    hashes[i] = key_hash(entries[i].key);
    buckets[bucket_of(hashes[i], r)].push_back(i);
  }
  std::vector<std::uint32_t> order(r);
  std::iota(order.begin(), order.end(), 0);
  // A stable sort keeps equal buckets in index order, so the same entries give the same blob.
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });
  std::vector<std::uint32_t> disp(r, 0), slots(m, kNone);
  for (auto b : order) {
    if (buckets[b].empty()) break;
    for (std::uint32_t d = 0;; ++d) {
      if (d == 0xffff'ffff) throw std::runtime_error("asset table: no perfect hash found");
      // Slots are claimed only after the whole bucket fits, so a failed displacement leaves
      // nothing to undo.
      std::vector<std::uint32_t> taken;
      bool ok = true;
      for (auto i : buckets[b]) {
        auto s = slot_of(hashes[i], d, m);
        if (slots[s] != kNone || std::find(taken.begin(), taken.end(), s) != taken.end()) {
          ok = false;
          break;
        }
        taken.push_back(s);
      }
      if (!ok) continue;
      for (std::size_t k = 0; k < taken.size(); ++k) slots[taken[k]] = buckets[b][k];
      disp[b] = d;
      break;
    }
  }

  Bytes blob;
  put32(blob, 0x3141'4b4c);
  put32(blob, n);
  put32(blob, m);
  put32(blob, r);
  put32(blob, 0);  // total size, set below
  put32(blob, 0);
  put32(blob, 0);
  put32(blob, 0);
  for (auto d : disp) put32(blob, d);
  for (auto s : slots) put32(blob, s);
  std::size_t records = blob.size();
  // Records come before the keys and streams they point to, so their space is reserved now and
  // filled once the offsets are known.
  blob.resize(blob.size() + std::size_t(n) * 16);
  std::vector<std::uint32_t> key_off(n), data_off(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    key_off[i] = std::uint32_t(blob.size());
    blob.insert(blob.end(), entries[i].key.begin(), entries[i].key.end());
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    while (blob.size() % 8) blob.push_back(0);
    data_off[i] = std::uint32_t(blob.size());
    blob.insert(blob.end(), entries[i].stream.begin(), entries[i].stream.end());
  }
  // The offsets above were already narrowed to 32 bits; this check keeps a blob with wrapped ones
  // from being returned.
  if (blob.size() > 0xffff'ffffULL) throw std::runtime_error("asset table larger than 4 GiB");
  for (std::uint32_t i = 0; i < n; ++i) {
    std::size_t at = records + std::size_t(i) * 16;
    set32(blob, at, key_off[i]);
    set32(blob, at + 4, std::uint32_t(entries[i].key.size()));
    set32(blob, at + 8, data_off[i]);
    set32(blob, at + 12, std::uint32_t(entries[i].stream.size()));
  }
  set32(blob, 16, std::uint32_t(blob.size()));
  return blob;
}

}  // namespace lk::assets
