// Media core of the indexer: file tests, metadata, first-frame previews and
// transparency for GIF and animated WebP files. Plain functions; nothing here
// holds state between calls or takes a lock.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/indexer/media/file_io.hpp"
#include "base/log.hpp"
#include "base/result.hpp"

namespace lk::media {

enum class MediaType { Gif, Webp };

// ---- File tests ---------------------------------------------------------

// By extension only ("gif"/"webp", ASCII case-insensitive, blanks trimmed).
std::optional<MediaType> media_type_from_extension(std::string_view path);
// Any ".gif" path; a ".webp" file only when it holds both "ANIM" and "ANMF"
// in its first 64 KiB, or names both as chunks of its RIFF container (only
// its head and its chunk headers are read, whatever the file's size).
bool is_indexable_media_file(const std::string& path, const OpenOptions& options = {});
// "webp" when the name ends in ".webp" in any ASCII case, else "gif".
std::string file_type_from_name(std::string_view name);

// ---- Metadata -----------------------------------------------------------

struct MediaMetadata {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> frame_count;
  std::optional<std::uint32_t> duration_ms;
  bool operator==(const MediaMetadata&) const = default;
};

// Never fails, never logs: whatever cannot be read stays unset.
MediaMetadata extract_media_metadata(const std::string& path, const OpenOptions& options = {});
// The GIF reader's result for bytes in memory.
MediaMetadata gif_metadata_from_bytes(const std::uint8_t* data, std::size_t size);

// ---- Previews and transparency -----------------------------------------

// "<md5 of path, 32 lower-case hex>-<file name less one .gif/.GIF/.webp/.WEBP>.png"
std::string preview_file_name(std::string_view source_path);

// Writes (or finds) the first-frame PNG preview of `source_path` in
// `preview_folder`; never creates the folder; never redraws an existing file.
lk::Result<std::string> generate_preview(const std::string& source_path, const std::string& preview_folder,
                                         const OpenOptions& options = {});
// True when the first frame on its canvas has a pixel with alpha below 255.
std::optional<bool> detect_transparency(const std::string& source_path, const OpenOptions& options = {});

// Both of the above with the first frame decoded at most once: same results
// and the same log lines, in the same order, as calling generate_preview and
// then detect_transparency.
struct PreviewAndTransparency {
  lk::Result<std::string> preview;
  std::optional<bool> has_transparency;
};
PreviewAndTransparency generate_preview_and_detect_transparency(const std::string& source_path,
                                                                const std::string& preview_folder,
                                                                const OpenOptions& options = {});

// The same work split in two, for files done ahead of their turn on other
// threads: stage_preview does everything but put a new preview in place (its
// lines are held, the PNG waits in a hidden temporary file beside its
// target, not synced); publish_preview, called in the files' order, writes
// the held lines, renames the file into place and returns what
// generate_preview (with `transparency`: generate_preview_and_detect_
// transparency) would have, with the same lines in the same order. A run
// that publishes previews this way syncs their file system once at its end
// (sync_preview_folder); one that stops early removes what it staged but
// never published (discard_staged).
struct StagedPreview {
  lk::log::HeldLines lines;  // up to the decision whether to decode
  std::string target;
  bool existed = false;
  std::optional<std::string> failure;
  std::string temp;  // the new PNG, not yet in place
  lk::log::HeldLines transparency_lines;
  std::optional<bool> has_transparency;
  bool wrote = false;  // publish_preview put a new file in place
};
StagedPreview stage_preview(const std::string& source_path, const std::string& preview_folder, bool transparency,
                            const OpenOptions& options = {});
lk::Result<std::string> publish_preview(StagedPreview& staged);
void discard_staged(StagedPreview& staged);
// Makes every preview published so far durable; failures are ignored (a
// lost preview is drawn again).
void sync_preview_folder(const std::string& preview_folder);

// ---- First-frame decoding (used by the above; exposed for tests) --------

// width*height*4 bytes, row-major, not premultiplied; zero-filled on creation
// (calloc, so a large canvas costs no up-front memset).
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::unique_ptr<std::uint8_t[], void (*)(void*)> pixels{nullptr, &std::free};

  static std::optional<RgbaImage> zeroed(std::uint32_t w, std::uint32_t h);
  std::size_t byte_size() const { return std::size_t{width} * height * 4; }
  const std::uint8_t* data() const { return pixels.get(); }
  std::uint8_t* data() { return pixels.get(); }
};

enum class DecodeStage { Open, Header, Frame };
struct DecodeFailure {
  DecodeStage stage;
  std::string text;
};
struct FirstFrame {
  std::optional<RgbaImage> image;
  std::optional<DecodeFailure> failure;
};
// GIF for every path whose extension is not "webp".
FirstFrame decode_first_frame(const std::string& path, const OpenOptions& options = {});
// The same from bytes in memory (a GIF or WebP stream).
FirstFrame decode_first_frame_bytes(MediaType type, const std::uint8_t* data, std::size_t size);
bool has_transparent_pixel(const RgbaImage& image);

// Writes an 8-bit RGBA PNG (fast settings, mode 0644) to `path` with the
// store's atomic writer; an existing `path` is kept.
lk::Status write_png_atomic(const std::string& path, const RgbaImage& image);

}  // namespace lk::media
