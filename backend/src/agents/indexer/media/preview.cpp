/*
 * Turns the first frame of a GIF or WebP file into a PNG preview and tells whether that frame has
 * a pixel that is not fully opaque. Decoding yields a FirstFrame holding either an image or a
 * failure with its stage; finish_preview encodes and writes the image, while transparency_verdict
 * scans it or logs the failure. The direct calls do this in one go; stage_preview instead parks
 * log lines, errors and a temporary file in a StagedPreview, which then goes to publish_preview,
 * or to discard_staged if the run stops.
 */
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "agents/indexer/media/gif_decoder.hpp"
#include "agents/indexer/media/media.hpp"
#include "agents/indexer/media/webp_reader.hpp"
#include "agents/store/file_io.hpp"
#include "agents/store/paths.hpp"
#include "base/log.hpp"
#include "base/digest.hpp"
#include "text/text.hpp"

namespace lk::media {

// ---- Names -------------------------------------------------------------------

std::string preview_file_name(std::string_view source_path) {
  // Stays "unknown" when the path has no file name or the name is not valid UTF-8; the digest
  // still tells such files apart.
  std::string stem = "unknown";
  if (const auto name = store::path_file_name_view(source_path); name && text::is_valid_utf8(*name)) {
    stem = std::string(*name);
    // Exactly one suffix, only in these four spellings.
    for (const char* suffix : {".gif", ".GIF", ".webp", ".WEBP"}) {
      const std::size_t n = std::strlen(suffix);
      // "cat.gif.webp" becomes "cat.gif" and stops there, while "cat.Gif" matches no spelling and
      // keeps its ending.
      if (stem.size() >= n && stem.compare(stem.size() - n, n, suffix) == 0) {
        stem.resize(stem.size() - n);
        break;
      }
    }
  }
  // The digest covers the whole path, so files of the same name in two folders get separate
  // previews, and a moved file gets a new one.
  return md5_hex(source_path) + "-" + stem + ".png";
}

// ---- First frame -----------------------------------------------------------

std::optional<RgbaImage> RgbaImage::zeroed(std::uint32_t w, std::uint32_t h) {
  RgbaImage img;
  const std::size_t count = std::size_t{w} * h;
  // At least one element is requested because calloc may return null for zero bytes; null here
  // thus means the allocation failed. Passing 4 separately leaves the overflow check of the
  // product to calloc.
  img.pixels.reset(static_cast<std::uint8_t*>(std::calloc(count > 0 ? count : 1, 4)));
  if (!img.pixels) return std::nullopt;
  img.width = w;
  img.height = h;
  return img;
}

bool has_transparent_pixel(const RgbaImage& image) {
  const std::uint8_t* p = image.data();
  const std::size_t n = std::size_t{image.width} * image.height;
  // Alpha is the fourth byte of a pixel, so pixel 2 is judged by byte 4 * 2 + 3 = 11. An empty
  // image gives false, and an opaque one is scanned to its end.
  for (std::size_t i = 0; i < n; ++i)
    if (p[4 * i + 3] != 255) return true;
  return false;
}

namespace {

FirstFrame gif_first_frame(ByteReader& reader) {
  FirstFrame out;
  gif::Decoder decoder(reader);
  gif::Status s = decoder.read_header();
  if (s != gif::Status::Ok) {
    // The stage matters later: transparency_verdict picks its log line by it, and frame_failure
    // replaces the text of a GIF failure at the Frame stage.
    out.failure = DecodeFailure{DecodeStage::Header, gif::status_text(s, reader.io_errno())};
    return out;
  }
  // Decoded into a local and moved out only on success, so a failed decode never hands on a
  // half-drawn canvas.
  RgbaImage canvas;
  s = gif::decode_first_frame(decoder, canvas);
  if (s != gif::Status::Ok) {
    out.failure = DecodeFailure{DecodeStage::Frame, gif::status_text(s, reader.io_errno())};
    return out;
  }
  out.image = std::move(canvas);
  return out;
}

}  // namespace

FirstFrame decode_first_frame_bytes(MediaType type, const std::uint8_t* data, std::size_t size) {
  if (type == MediaType::Webp) return webp::decode_first_frame(data, size);
  ByteReader reader(data, size);
  return gif_first_frame(reader);
}

FirstFrame decode_first_frame(const std::string& path, const OpenOptions& options) {
  FirstFrame out;
  auto opened = SafeFile::open(path, options);
  if (!opened) {
    out.failure = DecodeFailure{DecodeStage::Open, std::move(opened).error()};
    return out;
  }
  const SafeFile file = std::move(opened).value();
  if (media_type_from_extension(path) == MediaType::Webp) {
    // WebP is read whole because its decoder works on bytes in memory, whereas a GIF is read
    // through the descriptor. A failed read counts as the Open stage.
    auto bytes = store::read_to_end(file.fd(), webp::kAllocationLimit);
    if (!bytes) {
      out.failure = DecodeFailure{DecodeStage::Open, std::move(bytes).error()};
      return out;
    }
    return webp::decode_first_frame(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  }
  ByteReader reader(file.fd());
  return gif_first_frame(reader);
}

// ---- PNG ---------------------------------------------------------------------

namespace {

// Shared by the libpng callbacks through its error and I/O pointers; it lives on encode_png's
// stack and borrows the output string.
struct PngWriteState {
  std::string* out;
  std::string error;
};

// libpng requires that an error handler does not return, so this jumps back to the setjmp in
// encode_png. Only the first message is kept.
void png_error_fn(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngWriteState*>(png_get_error_ptr(png));
  if (st && st->error.empty()) st->error = msg ? msg : "PNG encoder error";
  png_longjmp(png, 1);
}
void png_warning_fn(png_structp, png_const_charp) {}

void png_write_fn(png_structp png, png_bytep data, png_size_t len) {
  auto* st = static_cast<PngWriteState*>(png_get_io_ptr(png));
  st->out->append(reinterpret_cast<const char*>(data), len);
}
void png_flush_fn(png_structp) {}

// Encodes into `out`; false with `error` set on failure.
bool encode_png(std::string& out, const RgbaImage& image, std::string& error) {
  PngWriteState st{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, png_error_fn, png_warning_fn);
  if (!png) {
    error = "Failed to create PNG encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp, so the vector is still in scope after a jump back and is destroyed on
  // the failure return too.
  std::vector<png_bytep> rows;
  // setjmp gives 0 when first called and 1 when png_error_fn jumps here, so this branch cleans up
  // after any later libpng error as well as a missing info struct.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    error = st.error.empty() ? "Failed to encode PNG" : st.error;
    return false;
  }
  png_set_write_fn(png, &st, png_write_fn, png_flush_fn);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fast settings: previews are written once per file while indexing.
  png_set_compression_level(png, 1);
  // A fixed Sub filter stores each byte as its difference from the same channel one pixel to the
  // left, sparing libpng a choice of filter per row.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  // Rows point into the image without copying: at width 100, row 3 starts at byte 3 * 100 * 4 =
  // 1200. The cast is needed only for libpng's parameter type.
  rows.resize(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.data() + std::size_t{y} * image.width * 4);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

namespace {

// Previews are never replaced once there: one that appeared meanwhile is
// kept. A lost preview is simply drawn again, so the folder is not synced
// for it.
store::AtomicWrite preview_write(bool sync_file) {
  store::AtomicWrite how;
  how.keep_existing = true;
  how.mode = 0644;
  how.sync_folder = false;
  // True for a directly written preview; staged ones pass false and rely on sync_preview_folder.
  how.sync_file = sync_file;
  return how;
}

lk::Result<std::string> encoded_png(const RgbaImage& image) {
  // Checked before libpng, which treats a zero side as an error. The PNG is built fully in memory,
  // so an encoding failure leaves no file behind.
  if (image.width == 0 || image.height == 0 || !image.data()) return lk::fail("Image has zero width or height");
  std::string bytes, error;
  if (!encode_png(bytes, image, error)) return lk::fail(std::move(error));
  return lk::Result<std::string>::success(std::move(bytes));
}

}  // namespace

lk::Status write_png_atomic(const std::string& path, const RgbaImage& image) {
  LK_TRY_ASSIGN(bytes, encoded_png(image));
  return store::write_file_atomically(path, bytes, preview_write(true));
}

// ---- Preview and transparency -------------------------------------------------

namespace {

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool anything_at(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so even a dangling symlink counts as present. An lstat error of
  // whatever kind counts as absent.
  return ::lstat(path.c_str(), &st) == 0;
}

void log(const std::string& text) { lk::log::info("IndexerAgent", text); }

// The preview steps up to the decision whether to decode. Returns the path;
// `exists` tells whether it is already there.
std::string begin_preview(const std::string& source, const std::string& folder, bool& exists) {
  log("generate_preview called for: " + source);
  const std::string target = join_path(folder, preview_file_name(source));
  log("Preview path will be: " + target);
  exists = anything_at(target);
  if (exists) {
    log("Preview already exists, skipping generation");
  } else {
    log("Generating new preview...");
    log("Extracting first frame from: " + source);
  }
  return target;
}

// Why no preview can be made of a frame that did not decode.
std::string frame_failure(const std::string& source, const FirstFrame& frame) {
  // Callers must have seen that the frame has no image, since the failure is dereferenced
  // unchecked.
  const bool is_webp = media_type_from_extension(source) == MediaType::Webp;
  // A GIF whose first frame cannot be decoded reports this one text.
  if (!is_webp && frame.failure->stage == DecodeStage::Frame) return "No frames found in GIF";
  return frame.failure->text;
}

lk::Result<std::string> finish_preview(const std::string& source, const std::string& target,
                                       const FirstFrame& frame) {
  if (!frame.image) return lk::fail(frame_failure(source, frame));
  // Returns early when encoding or writing fails, so the success line is logged only after the
  // write.
  LK_TRY(write_png_atomic(target, *frame.image));
  log("Successfully saved preview to: " + target);
  return lk::Result<std::string>::success(target);
}

std::optional<bool> transparency_verdict(const std::string& source, const FirstFrame& frame) {
  if (frame.image) return has_transparent_pixel(*frame.image);
  if (media_type_from_extension(source) == MediaType::Webp) return std::nullopt;  // silent
  const DecodeFailure& f = *frame.failure;
  switch (f.stage) {
    case DecodeStage::Open:
      log("Failed to open file for transparency detection: " + source + " - " + f.text);
      break;
    case DecodeStage::Header:
      log("Failed to decode GIF for transparency detection: " + source + " - " + f.text);
      break;
    case DecodeStage::Frame:
      log("Failed to extract frame for transparency detection: " + source + " - " + f.text);
      break;
  }
  return std::nullopt;
}

}  // namespace

lk::Result<std::string> generate_preview(const std::string& source_path, const std::string& preview_folder,
                                         const OpenOptions& options) {
  bool exists = false;
  const std::string target = begin_preview(source_path, preview_folder, exists);
  // Returns before the source is opened, so an existing preview is reported even if the source has
  // become unreadable.
  if (exists) return lk::Result<std::string>::success(target);
  return finish_preview(source_path, target, decode_first_frame(source_path, options));
}

std::optional<bool> detect_transparency(const std::string& source_path, const OpenOptions& options) {
  return transparency_verdict(source_path, decode_first_frame(source_path, options));
}

PreviewAndTransparency generate_preview_and_detect_transparency(const std::string& source_path,
                                                                const std::string& preview_folder,
                                                                const OpenOptions& options) {
  bool exists = false;
  const std::string target = begin_preview(source_path, preview_folder, exists);
  // Decoded even when the preview exists, because the transparency verdict needs the pixels.
  const FirstFrame frame = decode_first_frame(source_path, options);
  // Finished in its own statement before the verdict runs, which keeps the preview's log lines
  // ahead of the transparency ones.
  auto preview = exists ? lk::Result<std::string>::success(target) : finish_preview(source_path, target, frame);
  return PreviewAndTransparency{std::move(preview), transparency_verdict(source_path, frame)};
}

StagedPreview stage_preview(const std::string& source_path, const std::string& preview_folder, bool transparency,
                            const OpenOptions& options) {
  StagedPreview s;
  {
    // The block ends this hold before decoding starts; only the lines of begin_preview land in
    // s.lines.
    lk::log::HoldLines hold(s.lines);
    s.target = begin_preview(source_path, preview_folder, s.existed);
  }
  if (s.existed && !transparency) return s;
  const FirstFrame frame = decode_first_frame(source_path, options);
  // Errors are stored rather than returned, for publish_preview to report in turn. A new preview
  // ends with either failure or temp set, not both.
  if (!s.existed) {
    if (!frame.image) {
      s.failure = frame_failure(source_path, frame);
    } else if (auto bytes = encoded_png(*frame.image); !bytes) {
      s.failure = std::move(bytes).error();
    } else if (auto temp = store::write_temporary(s.target, *bytes, preview_write(false)); !temp) {
      s.failure = std::move(temp).error();
    } else {
      s.temp = std::move(temp).value().native();
    }
  }
  if (transparency) {
    // Held apart from s.lines because publish_preview logs its success line between the two.
    lk::log::HoldLines hold(s.transparency_lines);
    s.has_transparency = transparency_verdict(source_path, frame);
  }
  return s;
}

lk::Result<std::string> publish_preview(StagedPreview& s) {
  s.lines.replay();
  // Emptied after the replay, so the same lines are not written again from this struct.
  s.lines = {};
  auto result = lk::Result<std::string>::success(s.target);
  if (s.existed) {
    // nothing to put in place
  } else if (s.failure) {
    result = lk::fail(*s.failure);
  } else if (lk::Status placed = store::publish_temporary(s.temp, s.target, preview_write(false)); !placed) {
    result = lk::fail(placed.error());
  } else {
    s.wrote = true;
    log("Successfully saved preview to: " + s.target);
  }
  // Cleared whatever the outcome, so a later discard_staged has nothing to unlink.
  s.temp.clear();
  s.transparency_lines.replay();
  s.transparency_lines = {};
  return result;
}

void discard_staged(StagedPreview& s) {
  // Does nothing for a published, failed or already existing preview, whose temp is empty; calling
  // it twice is harmless. Held log lines are not written.
  if (!s.temp.empty()) ::unlink(s.temp.c_str());
  s.temp.clear();
}

// Call it after the last publish_preview, since previews renamed into place later are not covered.
void sync_preview_folder(const std::string& preview_folder) {
  (void)store::sync_file_system_of(preview_folder);
}

}  // namespace lk::media
