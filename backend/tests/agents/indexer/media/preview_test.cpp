/*
 * Draws previews from generated GIF and WebP files, reads the PNGs back and checks pixels,
 * transparency verdicts, file names, log lines and error texts. Preview and transparency are
 * tested as separate calls and as the combined call that decodes once, and the two ways must
 * agree. A preview that already exists is kept as it is, so a test that wants a fresh drawing has
 * to remove the old file first. Tests that need process limits run their work in a forked child,
 * which keeps the limits away from the other tests and reports back through its exit status.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>

#include "agents/indexer/media/media.hpp"
#include "base/digest.hpp"
#include "support/gif_writer.hpp"
#include "test_support.hpp"

namespace lk::media {
namespace {

using namespace testing;  // NOLINT: fixture builders
namespace fs = std::filesystem;

using Px = std::array<std::uint8_t, 4>;
// Canvas left uncovered and pixels with a transparent index are expected as all zeros, colour
// channels included, and not merely as alpha 0.
constexpr Px kClear{0, 0, 0, 0};
constexpr Px kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255};

// Row-major lookup at four bytes per pixel: (9, 9) in an image 20 wide starts at byte (9 * 20 + 9)
// * 4 = 756. The coordinates must lie inside the image, as they are not checked. Widening y first
// keeps the product out of 32-bit arithmetic.
Px pixel(const DecodedPng& png, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * png.width + x) * 4;
  return {png.rgba[i], png.rgba[i + 1], png.rgba[i + 2], png.rgba[i + 3]};
}

// Directory order is unspecified, so the names are sorted to give a stable result.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PreviewName, Rules) {
  // Two well-known MD5 test values pin the digest on its own; the table below computes its
  // expectations with md5_hex and could not notice a wrong digest.
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // An extension is dropped once and only when written wholly in lower or upper case, so clip.Gif
  // keeps it and a.gif.gif loses one of two. A name that is missing or not valid UTF-8 becomes
  // "unknown", a trailing slash is ignored, and a backslash is an ordinary character.
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {
      {"/media/Cat.gif", "Cat"},        {"/m/a.gif.gif", "a.gif"},   {"/m/clip.Gif", "clip.Gif"},
      {"/m/clip.GIF", "clip"},          {"/m/clip.webp", "clip"},    {"/m/clip.WEBP", "clip"},
      {"/m/clip.WebP", "clip.WebP"},    {"/m/.gif", ""},             {"/m/\xff\xfe.gif", "unknown"},
      {"/", "unknown"},                 {"/m/..", "unknown"},        {"/m/x.gif/", "x"},
      {"relative/clip.png", "clip.png"}, {"C:\\media\\Cat.gif", "C:\\media\\Cat"},
  };
  // The digest covers the path as given, including a trailing slash that the stem ignores.
  for (const auto& c : cases)
    EXPECT_EQ(preview_file_name(c.path), md5_hex(c.path) + "-" + c.stem + ".png") << c.path;
  // The digest is over the exact text: another letter case is another name.
  EXPECT_NE(preview_file_name("/media/Cat.gif").substr(0, 32), preview_file_name("/media/cat.gif").substr(0, 32));
}

struct Fixture {
  const char* what;
  const char* name;
  Bytes bytes;
  std::uint32_t w, h;
  std::vector<std::pair<std::array<std::uint32_t, 2>, Px>> probes;  // (x, y) -> expected pixel
  // True as soon as one pixel of the composed first frame is not fully opaque; canvas the frame
  // leaves uncovered counts as well.
  bool transparent;
};

TEST(Preview, WritesFirstFrameOnCanvas) {
  GifFrame corner = solid_frame(10, 10, 2);  // red 10x10 at the top left of 20x20
  // A second frame made entirely of its transparent index. Neither the preview nor the verdict may
  // take notice of it, which is why full.gif expects false.
  GifFrame later = solid_frame(4, 4, 0);
  later.gce = true;
  later.transparent = 0;

  GifFrame keyed = solid_frame(3, 1, 1);  // white, green (transparent index), white
  keyed.indices = {1, 3, 1};
  keyed.gce = true;
  keyed.transparent = 3;

  GifSpec small_table = screen(3, 1, {solid_frame(3, 1, 0)});
  small_table.frames[0].indices = {0, 5, 1};  // 5 lies beyond a 4-entry table
  // Index 5 needs three bits to be a literal. At code size 2 the literals end at 3, and 5 would be
  // the end code.
  small_table.frames[0].min_code_size = 3;

  GifFrame rows = solid_frame(1, 10, 0);  // interlaced: each row its own colour
  rows.interlaced = true;
  // Listed in display order, so row n has index n % 4. An interlaced GIF stores ten rows as 0, 8,
  // 4, 2, 6, 1, 3, 5, 7, 9; without reordering, row 1 would show the black of row 8 instead of
  // white.
  rows.indices = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1};

  GifSpec local = screen(2, 1, {solid_frame(2, 1, 1)});
  // Index 1 now means (40, 50, 60). The screen's own table has white there, so the probe shows
  // which table was used.
  local.frames[0].local_table = std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60};

  // Colour follows the position inside the frame, so a shifted frame is noticed: canvas pixel (17,
  // 13) of a frame placed at (10, 6) is frame pixel (7, 7), which gives 63 and 49.
  auto gradient = [](int w, int h, std::uint8_t alpha) {
    return make_rgba(w, h, [=](int x, int y) { return Px{std::uint8_t(x * 9), std::uint8_t(y * 7), 99, alpha}; });
  };
  // The later frame covers the whole canvas. The clear probes at (0, 0) and (18, 14) would be
  // opaque if it were drawn too.
  const Bytes anim = webp_animation(40, 30, {{10, 6, 8, 8, gradient(8, 8, 255)}, {0, 0, 40, 30, gradient(40, 30, 255)}});
  // Here the later frame is the translucent one, with alpha 10, and the expected verdict is still
  // opaque.
  const Bytes full_anim = webp_animation(8, 8, {{0, 0, 8, 8, gradient(8, 8, 255)}, {2, 2, 2, 2, gradient(2, 2, 10)}});

  // A .png name is decoded as GIF here, although the metadata reader ignores such a file. In
  // edge.gif the 6x6 frame starts at (1, 1), so row 0 and column 0 stay clear and make the image
  // transparent.
  Fixture cases[] = {
      {"small first frame", "corner.gif", write_gif(screen(20, 20, {corner, later})), 20, 20,
       {{{0, 0}, kRed}, {{9, 9}, kRed}, {{10, 0}, kClear}, {{19, 19}, kClear}}, true},
      {"full cover, later frames transparent", "full.gif", write_gif(screen(4, 4, {solid_frame(4, 4, 1), later})), 4,
       4, {{{0, 0}, kWhite}, {{3, 3}, kWhite}}, false},
      {"transparent index", "keyed.gif", write_gif(screen(3, 1, {keyed})), 3, 1,
       {{{0, 0}, kWhite}, {{1, 0}, kClear}, {{2, 0}, kWhite}}, true},
      {"index beyond the table leaves the pixel clear", "beyond.gif", write_gif(small_table), 3, 1,
       {{{0, 0}, kBlack}, {{1, 0}, kClear}, {{2, 0}, kWhite}}, true},
      {"interlaced rows", "rows.gif", write_gif(screen(1, 10, {rows})), 1, 10,
       {{{0, 0}, kBlack}, {{0, 1}, kWhite}, {{0, 2}, kRed}, {{0, 3}, kGreen}, {{0, 8}, kBlack}, {{0, 9}, kWhite}},
       false},
      {"local colour table", "local.gif", write_gif(local), 2, 1, {{{0, 0}, Px{40, 50, 60, 255}}}, false},
      {"frame past the screen edge is cut", "edge.gif", write_gif(screen(4, 4, {solid_frame(6, 6, 3, 1, 1)})), 4, 4,
       {{{0, 0}, kClear}, {{1, 1}, kGreen}, {{3, 3}, kGreen}}, true},
      {"png name read as GIF", "gif-inside.png", write_gif(screen(2, 2, {solid_frame(2, 2, 1)})), 2, 2,
       {{{1, 1}, kWhite}}, false},
      {"animated WebP, first frame inside its canvas", "anim.webp", anim, 40, 30,
       {{{0, 0}, kClear}, {{10, 6}, Px{0, 0, 99, 255}}, {{17, 13}, Px{63, 49, 99, 255}}, {{18, 14}, kClear}}, true},
      {"animated WebP, opaque first frame", "full.WEBP", full_anim, 8, 8, {{{7, 7}, Px{63, 49, 99, 255}}}, false},
      {"still WebP", "still.webp", webp_still(3, 2, gradient(3, 2, 128)), 3, 2, {{{2, 1}, Px{18, 7, 99, 128}}}, true},
  };
  // Sources and previews get separate folders, so that the count at the end sees nothing but what
  // the preview code left behind.
  TempDir src, out;
  for (const Fixture& c : cases) {
    const std::string path = src.file(c.name);
    write_file(path, c.bytes);
    const auto r = generate_preview(path, out.path());
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(*r, out.file(preview_file_name(path))) << c.what;
    const auto png = read_png(*r);
    ASSERT_TRUE(png) << c.what << ": not an 8-bit RGBA PNG";
    EXPECT_EQ(png->width, c.w) << c.what;
    EXPECT_EQ(png->height, c.h) << c.what;
    for (const auto& [at, px] : c.probes) EXPECT_EQ(pixel(*png, at[0], at[1]), px) << c.what << " at " << at[0] << "," << at[1];
    EXPECT_EQ(detect_transparency(path), c.transparent) << c.what;
    // One decode for both gives the same outcome.
    fs::remove(*r);
    // The first preview is gone by now, so this call has to draw again; otherwise it would merely
    // report the file it found.
    const auto both = generate_preview_and_detect_transparency(path, out.path());
    EXPECT_EQ(path_of(both.preview), path_of(r)) << c.what;
    EXPECT_EQ(both.has_transparency, c.transparent) << c.what;
    // Compares decoded pixels and not file bytes.
    EXPECT_EQ(read_png(*r)->rgba, png->rgba) << c.what;
  }
  // Only finished previews are left behind, no temporary files.
  EXPECT_EQ(files_in(out.path()).size(), std::size(cases));
}

// Minimum code sizes above 8: the codes start at up to 12 bits and literal
// codes reach beyond any colour table. The first case has the shape of the
// conformance suite's "max-codes" file: a 100x100 screen of 16 colours, one
// frame of noise at code size 11, so that the table fills and is cleared
// twice on the way.
TEST(Preview, WideLzwCodeSizes) {
  // Sixteen entries of three bytes. The red value steps by 16, so no two colours are alike and a
  // wrong index shows up as a wrong pixel.
  std::vector<std::uint8_t> palette;
  for (int i = 0; i < 16; ++i) {
    for (int v : {i * 16, 255 - i * 16, i * 7}) palette.push_back(static_cast<std::uint8_t>(v));
  }
  auto noise = [](std::uint16_t w, std::uint16_t h, std::uint8_t min_code_size) {
    GifFrame f = solid_frame(w, h, 0);
    std::uint32_t seed = 2024;
    for (auto& index : f.indices) {
      // A fixed seed with wrapping 32-bit arithmetic gives the same picture on every run. The top
      // four bits become the index because the low bits of such a generator repeat quickly; 0 to
      // 15 matches the palette.
      seed = seed * 1664525u + 1013904223u;
      index = static_cast<std::uint8_t>(seed >> 28);
    }
    f.min_code_size = min_code_size;
    return f;
  };
  // Builds a screen exactly the size of the frame, so pixel i of the canvas is index i of the
  // frame. The size is copied before the frame is moved into the list.
  auto on_screen = [&](GifFrame f) {
    GifSpec s;
    s.width = f.width;
    s.height = f.height;
    s.global_table = palette;
    s.frames = {std::move(f)};
    return s;
  };
  for (const GifFrame& frame : {noise(100, 100, 11), noise(40, 30, 10), noise(40, 30, 9)}) {
    const Bytes bytes = write_gif(on_screen(frame));
    const unsigned bits = frame.min_code_size;
    // The offset is 6 bytes of signature, 7 of screen descriptor, 48 of colour table and 10 of
    // image descriptor, so byte 71. It holds because these frames have neither a control extension
    // nor a local table.
    ASSERT_EQ(bytes[13 + 16 * 3 + 10], bits);  // the code size as written
    const FirstFrame f = decode_first_frame_bytes(MediaType::Gif, bytes.data(), bytes.size());
    ASSERT_TRUE(f.image) << bits << ": " << f.failure->text;
    ASSERT_EQ(f.image->width, frame.width);
    // Mismatches are counted and reported once, since a shifted decode could otherwise print
    // thousands of failures for one frame.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < frame.indices.size(); ++i) {
      const std::uint8_t* rgb = palette.data() + 3 * frame.indices[i];
      const std::uint8_t* px = f.image->data() + 4 * i;
      wrong += !(px[0] == rgb[0] && px[1] == rgb[1] && px[2] == rgb[2] && px[3] == 255);
    }
    EXPECT_EQ(wrong, 0u) << bits;
    EXPECT_EQ(gif_metadata_from_bytes(bytes.data(), bytes.size()),
              (MediaMetadata{frame.width, frame.height, 1, 0}))
        << bits;
  }

  // Literal codes beyond the 16 colours (300 and 2047) leave their pixels
  // clear, as any index outside the table does; 12 bits is as wide as it goes.
  GifFrame wide = solid_frame(3, 1, 0);
  wide.min_code_size = 9;
  // At code size 9 clear is 512, end is 513 and codes are 10 bits wide. The three literals come
  // out as clear, colour 1 and clear.
  wide.raw_data = code_stream({{512, 10}, {300, 10}, {1, 10}, {300, 10}, {513, 10}});
  GifFrame widest = solid_frame(2, 1, 0);
  widest.min_code_size = 11;
  // At code size 11 clear is 2048 and end 2049, already at the full 12 bits. 2047 is the highest
  // literal there is, and 15 is the last colour in the palette.
  widest.raw_data = code_stream({{2048, 12}, {2047, 12}, {15, 12}, {2049, 12}});
  for (const GifFrame& frame : {wide, widest}) {
    const Bytes bytes = write_gif(on_screen(frame));
    const FirstFrame f = decode_first_frame_bytes(MediaType::Gif, bytes.data(), bytes.size());
    ASSERT_TRUE(f.image) << f.failure->text;
    EXPECT_EQ(f.image->data()[3], 0) << "a literal beyond the table is clear";
    const std::uint8_t* second = f.image->data() + 4;
    // The width tells the two frames apart: the one three pixels wide has colour 1 in the middle,
    // the other has colour 15 as its second pixel.
    const std::uint8_t* rgb = palette.data() + 3 * (frame.width == 3 ? 1 : 15);
    EXPECT_EQ((Px{second[0], second[1], second[2], second[3]}), (Px{rgb[0], rgb[1], rgb[2], 255}));
    if (frame.width == 3) {
      // Byte 11 is the alpha of the third pixel, where the literal 300 is used again after a valid
      // colour.
      EXPECT_EQ(f.image->data()[11], 0);
    }
  }
  // Size 12 would need 13-bit codes, more than GIF's LZW allows, so the refusal has to come from
  // the size byte itself.
  GifFrame too_wide = noise(4, 4, 12);
  too_wide.raw_data = code_stream({{4096, 13}});
  const Bytes refused = write_gif(on_screen(too_wide));
  const FirstFrame f = decode_first_frame_bytes(MediaType::Gif, refused.data(), refused.size());
  ASSERT_TRUE(f.failure);
  EXPECT_EQ(f.failure->text, "invalid LZW minimum code size");
}

TEST(Preview, LogLinesAndExistingPreview) {
  TempDir src, out;
  const std::string path = src.file("clip.gif");
  write_file(path, write_gif(screen(2, 2, {solid_frame(2, 2, 1)})));
  const std::string target = out.file(preview_file_name(path));
  {
    // The capture lives in its own block, so these lines do not mix with those of the calls that
    // follow.
    LogCapture log;
    ASSERT_TRUE(generate_preview(path, out.path()).ok());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[IndexerAgent] generate_preview called for: " + path,
                             "[IndexerAgent] Preview path will be: " + target,
                             "[IndexerAgent] Generating new preview...",
                             "[IndexerAgent] Extracting first frame from: " + path,
                             "[IndexerAgent] Successfully saved preview to: " + target,
                         }));
  }
  // An existing file, even empty, is kept as the preview; so is a folder.
  write_file(target, "");
  // Round 0 finds the empty file and then swaps it for a folder of the same name, which round 1
  // finds. Both times the path is returned and the source is not decoded, as the missing
  // "Extracting" line shows.
  for (int round = 0; round < 2; ++round) {
    LogCapture log;
    const auto r = generate_preview(path, out.path());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, target);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[IndexerAgent] generate_preview called for: " + path,
                             "[IndexerAgent] Preview path will be: " + target,
                             "[IndexerAgent] Preview already exists, skipping generation",
                         }));
    if (round == 0) {
      EXPECT_EQ(fs::file_size(target), 0u);
      fs::remove(target);
      fs::create_directory(target);
    } else {
      EXPECT_TRUE(fs::is_directory(target));
    }
  }
  // The single-decode form keeps an existing preview too, and still judges
  // transparency from the source.
  {
    LogCapture log;
    const auto both = generate_preview_and_detect_transparency(path, out.path());
    EXPECT_EQ(path_of(both.preview), target);
    // The folder at the target path holds no pixels, so a definite false can only come from
    // decoding the source, a solid white frame.
    EXPECT_EQ(both.has_transparency, false);
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_TRUE(fs::is_directory(target));
  }
  // The preview folder trailing slash does not double the separator.
  EXPECT_EQ(path_of(generate_preview(path, out.path().string() + "/")), target);
}

// One unreadable input with what each call reports for it. The two texts are kept apart because
// the preview and the transparency check word the same fault differently.
struct FailCase {
  const char* what;
  const char* name;
  std::optional<Bytes> bytes;  // nothing: the file does not exist
  std::string preview_error;
  std::vector<std::string> transparency_log;  // "{path}" stands for the path
};

TEST(Preview, FailuresAndTheirTexts) {
  const GifFrame px = solid_frame(2, 2, 1);
  GifFrame corrupt = px;
  // After the clear and a single literal the next free code is 6, so 7 refers to an entry that
  // cannot exist yet. The good second frame in corrupt.gif does not rescue the preview.
  corrupt.raw_data = code_stream({{4, 3}, {1, 3}, {7, 3}});
  GifSpec no_table = screen(2, 2, {px});
  no_table.global_table.reset();
  const Bytes png_bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  // The message comes from the C library, so the test does not depend on one system's wording for
  // ENOENT.
  const std::string missing = std::string(std::strerror(ENOENT)) + " (os error 2)";
  // When the header fails, both calls name the same cause. When the first GIF frame fails, the
  // preview says just "No frames found in GIF" and the transparency log carries the detail. The
  // WebP rows expect no transparency log at all.
  FailCase cases[] = {
      {"corrupt first frame", "corrupt.gif", write_gif(screen(2, 2, {corrupt, px})), "No frames found in GIF",
       {"[IndexerAgent] Failed to extract frame for transparency detection: {path} - corrupt image data"}},
      {"no colour table", "notable.gif", write_gif(no_table), "No frames found in GIF",
       {"[IndexerAgent] Failed to extract frame for transparency detection: {path} - image has no colour table"}},
      {"no frame at all", "empty.gif", write_gif(screen(2, 2, {})), "file contains no image",
       {"[IndexerAgent] Failed to decode GIF for transparency detection: {path} - file contains no image"}},
      {"png data", "real.png", png_bytes, "not a GIF file",
       {"[IndexerAgent] Failed to decode GIF for transparency detection: {path} - not a GIF file"}},
      {"truncated header", "cut.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1}, "unexpected end of file",
       {"[IndexerAgent] Failed to decode GIF for transparency detection: {path} - unexpected end of file"}},
      {"missing file", "missing.gif", std::nullopt, missing,
       {"[IndexerAgent] Failed to open file for transparency detection: {path} - " + missing}},
      {"broken WebP", "broken.webp", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'},
       "Failed to parse WebP container", {}},
      {"missing WebP", "missing.webp", std::nullopt, missing, {}},
  };
  TempDir src, out;
  for (const FailCase& c : cases) {
    const std::string path = src.file(c.name);
    if (c.bytes) write_file(path, *c.bytes);
    std::vector<std::string> expected_log;
    // Works on a copy of the line. The placeholder must be present, since replace throws when find
    // reports no match.
    for (std::string line : c.transparency_log) expected_log.push_back(line.replace(line.find("{path}"), 6, path));

    const auto r = generate_preview(path, out.path());
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.preview_error) << c.what;
    {
      LogCapture log;
      EXPECT_EQ(detect_transparency(path), std::nullopt) << c.what;
      EXPECT_EQ(log.lines(), expected_log) << c.what;
    }
    // The single-decode form: the preview's lines, then the same verdict lines.
    LogCapture log;
    const auto both = generate_preview_and_detect_transparency(path, out.path());
    EXPECT_EQ(both.preview.error(), c.preview_error) << c.what;
    EXPECT_EQ(both.has_transparency, std::nullopt) << c.what;
    const auto lines = log.lines();
    // Guards the iterator arithmetic below. The first four lines are the preview's own: called,
    // path, generating and extracting; the success line never comes.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), expected_log) << c.what;
  }
  // None of the failures may leave a file, because a later call would take it for a finished
  // preview.
  EXPECT_TRUE(files_in(out.path()).empty());

  // A missing preview folder is not created; the write fails with the system's text.
  const std::string good = src.file("good.gif");
  write_file(good, write_gif(screen(2, 2, {px})));
  const auto r = generate_preview(good, out.file("absent"));
  // The same ENOENT text as for a missing source, although here it is the output folder that is
  // absent.
  EXPECT_EQ(r.error(), missing);
  EXPECT_FALSE(fs::exists(out.file("absent")));
}

// Runs `body` in a child process and returns its exit status (or -signal).
template <class F>
int in_child(F&& body) {
  // Output still buffered at the fork would be copied into the child and could appear twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  // The child leaves through _exit, which runs no destructors or exit handlers, so the parent's
  // temporary folders survive. Expectations failing in the child would not reach the parent
  // either, hence the status code returned by the body.
  if (pid == 0) {
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A signal comes back negated, so a crash such as -11 cannot be mistaken for an exit status,
  // which lies between 0 and 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// GCC announces the address sanitizer with a macro, Clang through __has_feature. The second test
// is nested because a compiler without __has_feature could not parse it within the same condition.
bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

TEST(Preview, FailedWriteLeavesNoFile) {
  TempDir src, out;
  const std::string path = src.file("noise.gif");
  GifFrame noise = solid_frame(200, 200, 0);
  std::uint32_t seed = 12345;
  for (auto& index : noise.indices) {
    seed = seed * 1664525u + 1013904223u;
    // The top two bits give an index from 0 to 3, within the four literals of the frame's default
    // table.
    index = static_cast<std::uint8_t>(seed >> 30);
  }
  write_file(path, write_gif(screen(200, 200, {noise})));
  // The file size limit makes the write fail part-way.
  const int status = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // 40,000 pixels of two random bits hold about 10,000 bytes, so their PNG cannot fit into 2000.
    // With SIGXFSZ ignored, a write beyond the limit returns an error instead of killing the
    // child.
    const rlimit lim{2000, 2000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const auto r = generate_preview(path, out.path());
    // Success of the preview is the failure here, so the values are inverted: 0 means the write
    // was refused as expected.
    return r.ok() ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
  // A truncated file under the final name would be kept as an existing preview by later calls.
  EXPECT_TRUE(files_in(out.path()).empty());  // neither a half preview nor a temporary file
  // A later call therefore draws the preview for real.
  const auto r = generate_preview(path, out.path());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(read_png(*r));
}

// A few bytes of input declare images of about 16 GiB (65535 squared at four bytes), 13 GiB (60000
// squared) and 1 GiB (16384 squared). They must be refused by their declared size before memory is
// requested.
TEST(Preview, CanvasBombAllocatesNothingLarge) {
  if (sanitized_build()) GTEST_SKIP() << "address-space limits do not combine with the sanitizer's shadow memory";
  TempDir src, out;
  struct Bomb {
    const char* name;
    Bytes bytes;
    std::string frame_error;  // why the first frame is refused
  } bombs[] = {
      {"screen.gif", write_gif(screen(65535, 65535, {solid_frame(1, 1, 1)})), "canvas exceeds the decoder memory limit"},
      {"frame.gif", write_gif(screen(100, 100, {[] {
                                       GifFrame f = solid_frame(1, 1, 1);
                                       // Set after the 1x1 frame was built, so the descriptor
                                       // claims 60000x60000 while the data is a bare terminator.
                                       f.width = f.height = 60000;  // declared only
                                       f.raw_data = Bytes(1, 0);
                                       return f;
                                     }()})),
       "image exceeds the decoder memory limit"},
      {"canvas.webp", webp_animation(16384, 16384, {{0, 0, 2, 2, Bytes(16, 255)}, {2, 2, 2, 2, Bytes(16, 255)}}),
       "WebP canvas exceeds the memory limit"},
  };
  // The files are written before the fork, so building them does not count against the child's
  // limit.
  for (const Bomb& b : bombs) write_file(src.file(b.name), b.bytes);
  // With the address space capped at 64 MiB above what is mapped now, any
  // large allocation would fail and show up as a different error.
  const int status = in_child([&] {
    std::size_t vm_kb = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      std::size_t pages = 0;
      // The first number in statm is the total mapped size in pages; with 4096-byte pages each one
      // adds 4 KiB.
      if (std::fscanf(f, "%zu", &pages) == 1) vm_kb = pages * (static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024);
      std::fclose(f);
    }
    // The limit is in bytes. It sits above the current mapping because the test program and its
    // libraries already occupy address space that a fixed cap might not cover.
    const rlim_t cap = (vm_kb + 64 * 1024) * 1024;
    const rlimit lim{cap, cap};
    if (::setrlimit(RLIMIT_AS, &lim) != 0) return 10;
    // The status names the check that failed: 10 for setting the limit, 20 for the decode result
    // or its text, 30 for a preview that succeeded, 40 for a transparency verdict. If several
    // fail, the last one is reported.
    int code = 0;
    for (const Bomb& b : bombs) {
      const FirstFrame f = decode_first_frame(src.file(b.name));
      // The text is compared exactly, since a failed allocation would also produce no image but
      // for a different reason.
      if (f.image || !f.failure || f.failure->text != b.frame_error) code = 20;
      const auto r = generate_preview(src.file(b.name), out.path());
      if (r.ok()) code = 30;
      if (detect_transparency(src.file(b.name)).has_value()) code = 40;
    }
    return code;
  });
  EXPECT_EQ(status, 0);
  // The frame pass needs the same canvas: the GIF screen bomb keeps its size only.
  EXPECT_EQ(extract_media_metadata(src.file("screen.gif")), (MediaMetadata{65535, 65535, std::nullopt, std::nullopt}));
  // WebP metadata needs only the canvas size from the header, so the size stays available for an
  // image too large to decode.
  EXPECT_EQ(extract_media_metadata(src.file("canvas.webp")), (MediaMetadata{16384, 16384, std::nullopt, std::nullopt}));
}

TEST(Preview, FifosAndDevicesNeverBlock) {
  TempDir dir;
  for (const char* name : {"pipe.gif", "pipe.webp"}) ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
  // Nobody ever writes to the FIFOs: a blocking open or read would hang here.
  auto run = std::async(std::launch::async, [&] {
    std::vector<std::string> seen;
    for (const std::string& path : {dir.file("pipe.gif"), dir.file("pipe.webp"), std::string("/dev/zero.gif")}) {
      EXPECT_EQ(extract_media_metadata(path), MediaMetadata{}) << path;
      EXPECT_EQ(detect_transparency(path), std::nullopt) << path;
      const auto r = generate_preview(path, dir.path());
      EXPECT_FALSE(r.ok()) << path;
      seen.push_back(r.error());
    }
    // The indexing check must turn the FIFO away as well, despite its accepted extension.
    EXPECT_FALSE(is_indexable_media_file(dir.file("pipe.webp")));
    return seen;
  });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a FIFO blocked";
  const auto errors = run.get();
  EXPECT_EQ(errors[0], "Not a regular file");
  EXPECT_EQ(errors[1], "Not a regular file");
  // /dev/zero under a GIF name: the path does not exist under that name, and
  // the device itself is refused too.
  EXPECT_EQ(extract_media_metadata("/dev/zero"), MediaMetadata{});
  // Reading this device never reaches an end, so the refusal has to come from the kind of file and
  // not from its content.
  EXPECT_EQ(decode_first_frame("/dev/zero").failure->text, "Not a regular file");
}

// By default a link is refused: metadata stays unset, the preview names the reason and
// transparency has no verdict. With Follow the same three calls give the results of the real file.
TEST(Preview, SymbolicLinksFollowOnlyWhenAsked) {
  TempDir dir;
  const std::string real = dir.file("real.gif"), link = dir.file("link.gif");
  write_file(real, write_gif(screen(3, 2, {solid_frame(3, 2, 1)})));
  fs::create_symlink(real, link);
  // Passed explicitly to each call that should go through the link; calls without it keep the
  // refusing default.
  const OpenOptions follow{LinkPolicy::Follow};

  EXPECT_EQ(extract_media_metadata(link), MediaMetadata{});
  EXPECT_EQ(extract_media_metadata(link, follow), (MediaMetadata{3, 2, 1, 0}));
  EXPECT_EQ(generate_preview(link, dir.path()).error(), "Path is a symbolic link");
  EXPECT_TRUE(generate_preview(link, dir.path(), follow).ok());
  EXPECT_EQ(detect_transparency(link), std::nullopt);
  EXPECT_EQ(detect_transparency(link, follow), false);

  // A link to a FIFO is still refused when followed.
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  fs::create_symlink(dir.file("pipe"), dir.file("to-pipe.gif"));
  // The file type is judged on the target of the link, so following one does not open a way around
  // the check for regular files.
  EXPECT_EQ(decode_first_frame(dir.file("to-pipe.gif"), follow).failure->text, "Not a regular file");
}

}  // namespace
}  // namespace lk::media
