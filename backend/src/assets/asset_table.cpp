/*
 * Finds files in the packed blob by perfect hash, decodes them and picks the file and content type
 * that answer a page request. AssetTable::open checks every offset and slot once, and the lookups
 * rely on that instead of checking bounds again. resolve ties the parts together: it normalizes
 * the path, tries candidate keys through get, which goes by way of find and stream to
 * brotli_decode, and then types the decoded bytes. The table holds only pointers into the blob.
 */
#include "assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "text/percent.hpp"
#include "text/text.hpp"

namespace lk::assets {

namespace {

constexpr std::uint32_t kMagic = 0x3141'4b4c;  // "LKA1"
// Marks a free slot; the packer fills its slot map with the same value.
constexpr std::uint32_t kNone = 0xffff'ffff;
constexpr std::size_t kHeaderWords = 8;

// Reads byte by byte, so neither the alignment of the blob nor the byte order of the machine
// matters.
std::uint32_t rd32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// The SplitMix64 step; its unsigned wrap-around is intended. Both key_hash and slot_of go through
// it, so changing a constant makes blobs already packed unreadable.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e37'79b9'7f4a'7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58'476d'1ce4'e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d0'49bb'1331'11ebULL;
  return x ^ (x >> 31);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The word must be in lower case, and at must not exceed b.size(), or the subtraction wraps.
bool starts_with_ci(std::span<const std::uint8_t> b, std::size_t at, std::string_view word) {
  if (b.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = char(b[at + i]);
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != word[i]) return false;
  }
  return true;
}

bool has_prefix(std::span<const std::uint8_t> b, std::string_view sig) {
  return b.size() >= sig.size() && std::memcmp(b.data(), sig.data(), sig.size()) == 0;
}

std::optional<std::string> sniff(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  if (has_prefix(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (has_prefix(b, "GIF87a"sv) || has_prefix(b, "GIF89a"sv)) return "image/gif";
  // Bytes 4 to 7 of a RIFF file hold its length, so the format name is looked for at offset 8.
  if (b.size() >= 12 && has_prefix(b, "RIFF"sv) && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return "image/webp";
  if (has_prefix(b, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (has_prefix(b, "wOF2"sv) || has_prefix(b, "wOFF"sv)) return "application/font-woff";
  // The sv suffix keeps the zero bytes in the signature; as a plain C string it would be empty and
  // match every body.
  if (has_prefix(b, "\x00\x01\x00\x00"sv) || has_prefix(b, "OTTO"sv) || has_prefix(b, "true"sv))
    return "application/font-sfnt";
  if (has_prefix(b, "%PDF-"sv)) return "application/pdf";
  // A page: leading white space and a byte-order mark are skipped.
  std::size_t i = 0;
  if (has_prefix(b, "\xef\xbb\xbf"sv)) i = 3;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f'))
    ++i;
  for (auto tag : {"<!doctype html"sv, "<html"sv, "<head"sv, "<body"sv}) {
    if (starts_with_ci(b, i, tag)) {
      std::size_t after = i + tag.size();
      if (tag.front() == '<' && tag[1] == '!') return "text/html";
      // The tag name must end here, so that "<header>" is not taken for "<head". The end of the
      // body counts as an end too.
      if (after >= b.size() || b[after] == '>' || b[after] == ' ' || b[after] == '\t' ||
          b[after] == '\n' || b[after] == '\r')
        return "text/html";
    }
  }
  return std::nullopt;
}

}  // namespace

// 64-bit FNV-1a, with a final mix because bucket_of uses only the upper half of the result.
std::uint64_t key_hash(std::string_view key) {
  std::uint64_t h = 0xcbf2'9ce4'8422'2325ULL;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x0000'0100'0000'01b3ULL;
  }
  return mix(h);
}

std::uint32_t bucket_of(std::uint64_t h, std::uint32_t buckets) {
  return std::uint32_t((h >> 32) % buckets);
}

// The displacement changes the hash before mixing, so each value the packer tries scatters a
// bucket's keys anew.
std::uint32_t slot_of(std::uint64_t h, std::uint32_t displacement, std::uint32_t slots) {
  return std::uint32_t(mix(h ^ (std::uint64_t(displacement) * 0xd6e8'feb8'6659'fd93ULL)) % slots);
}

std::optional<AssetTable> AssetTable::open(std::span<const std::uint8_t> blob) {
  if (blob.size() < kHeaderWords * 4) return std::nullopt;
  const auto* p = blob.data();
  if (rd32(p) != kMagic) return std::nullopt;
  // Held in 64 bits so that the offset sums below cannot wrap, whatever 32-bit values the header
  // states.
  std::uint64_t n = rd32(p + 4), m = rd32(p + 8), r = rd32(p + 12);
  std::uint64_t total = rd32(p + 16);
  // With fewer slots than entries some key would have no place, and zero buckets would make
  // bucket_of divide by zero.
  if (total != blob.size() || (n > 0 && (m < n || r == 0))) return std::nullopt;
  std::uint64_t disp_off = kHeaderWords * 4;
  std::uint64_t slot_off = disp_off + r * 4;
  std::uint64_t entry_off = slot_off + m * 4;
  std::uint64_t end_of_index = entry_off + n * 16;
  if (end_of_index > total) return std::nullopt;
  AssetTable t;
  t.base_ = p;
  t.count_ = n;
  t.slots_ = m;
  t.buckets_ = r;
  t.disp_ = p + disp_off;
  t.slot_ = p + slot_off;
  t.entries_ = p + entry_off;
  // Every record must point inside the blob; every slot at a record.
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto* e = t.entries_ + i * 16;
    std::uint64_t ko = rd32(e), kl = rd32(e + 4), dof = rd32(e + 8), dl = rd32(e + 12);
    if (ko < end_of_index || ko + kl > total || dof < end_of_index || dof + dl > total)
      return std::nullopt;
  }
  // find uses a slot's value as an entry index unchecked, which this loop makes valid.
  for (std::uint64_t s = 0; s < m; ++s) {
    std::uint32_t v = rd32(t.slot_ + s * 4);
    if (v != kNone && v >= n) return std::nullopt;
  }
  return t;
}

std::string_view AssetTable::key_at(std::size_t i) const {
  const auto* e = entries_ + i * 16;
  return {reinterpret_cast<const char*>(base_ + rd32(e)), rd32(e + 4)};
}

std::optional<std::size_t> AssetTable::find(std::string_view key) const {
  // A default-built table has null pointers and zero buckets, so it must stop here.
  if (count_ == 0) return std::nullopt;
  std::uint64_t h = key_hash(key);
  std::uint32_t d = rd32(disp_ + bucket_of(h, std::uint32_t(buckets_)) * 4);
  std::uint32_t idx = rd32(slot_ + slot_of(h, d, std::uint32_t(slots_)) * 4);
  // An absent key also lands on some slot, often a taken one, so only the comparison proves a hit.
  if (idx == kNone || key_at(idx) != key) return std::nullopt;
  return idx;
}

std::optional<std::span<const std::uint8_t>> AssetTable::stream(std::string_view key) const {
  auto idx = find(key);
  if (!idx) return std::nullopt;
  const auto* e = entries_ + *idx * 16;
  return std::span<const std::uint8_t>(base_ + rd32(e + 8), rd32(e + 12));
}

std::optional<Bytes> AssetTable::get(std::string_view key) const {
  auto s = stream(key);
  if (!s) return std::nullopt;
  return brotli_decode(*s);
}

std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  Bytes out;
  out.reserve(stream.size());
  std::array<std::uint8_t, 4096> in_buf{}, out_buf{};
  std::size_t pos = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf.data();
  BrotliDecoderResult res = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  bool ok = false;
  // Input is refilled only when the decoder asks for it. When it stops because the output buffer
  // is full, the next round drains more and keeps the unread input.
  for (;;) {
    if (res == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (pos >= stream.size()) break;  // truncated
      std::size_t chunk = std::min(in_buf.size(), stream.size() - pos);
      std::memcpy(in_buf.data(), stream.data() + pos, chunk);
      pos += chunk;
      avail_in = chunk;
      next_in = in_buf.data();
    }
    std::size_t avail_out = out_buf.size();
    std::uint8_t* next_out = out_buf.data();
    res = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), out_buf.data(), next_out);
    if (res == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the last meta-block mean the entry is not one stream.
      ok = avail_in == 0 && pos == stream.size();
      break;
    }
    if (res == BROTLI_DECODER_RESULT_ERROR) break;
  }
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

std::string normalize_request_path(std::string_view path) {
  // Cut before decoding, so an escaped "%3F" stays part of the path. "/a%20b/?x=1" becomes "/a b",
  // and "/" becomes empty and then "/index.html".
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string raw;
  raw.reserve(path.size());
  // A "%" that starts no escape is a character of the path.
  while (const auto broken = text::append_percent_decoded(path, raw)) {
    raw.push_back('%');
    path.remove_prefix(*broken + 1);
  }
  // Checked only once all is decoded, since the bytes of one character can come from several
  // escapes, as in "%C3%A9".
  std::string out = text::valid_utf8_lossy(raw);
  if (out.empty()) out = "/index.html";
  return out;
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> body) {
  std::string p = text::ascii_lower(path);
  if (ends_with(p, ".svg")) return "image/svg+xml";
  if (auto t = sniff(body)) return *t;
  static const std::pair<std::string_view, std::string_view> kByEnding[] = {
      {".html", "text/html"},          {".htm", "text/html"},
      {".js", "text/javascript"},      {".mjs", "text/javascript"},
      {".css", "text/css"},            {".json", "application/json"},
      {".png", "image/png"},           {".gif", "image/gif"},
      {".webp", "image/webp"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},         {".ico", "image/x-icon"},
      {".ttf", "application/font-sfnt"}, {".otf", "application/font-sfnt"},
      {".woff2", "application/font-woff"}, {".woff", "application/font-woff"},
      {".wasm", "application/wasm"},   {".txt", "text/plain"},
      {".md", "text/markdown"},        {".map", "application/json"},
  };
  // Each ending starts with its only dot, so at most one can match and their order is free.
  for (const auto& [ending, type] : kByEnding)
    if (ends_with(p, ending)) return std::string(type);
  return "application/octet-stream";
}

std::optional<Served> resolve(const AssetTable& table, std::string_view request_path) {
  std::string path = normalize_request_path(request_path);
  // The last candidate gives unknown paths the start page, so nullopt means that "/index.html" did
  // not decode or is absent as well.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    // A stream that does not decode counts as absent, and the next candidate is tried.
    if (auto bytes = table.get(key)) {
      Served s;
      // Typed by the requested path, not the key that answered: "/about" served from "/about.html"
      // has no known ending and depends on the signature. This must run before the body is moved
      // away.
      s.content_type = content_type_for(path, *bytes);
      s.body = std::move(*bytes);
      s.key = key;
      return s;
    }
  }
  return std::nullopt;
}

}  // namespace lk::assets
