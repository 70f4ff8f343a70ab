// Reading and writing a large library: 100,000 items of realistic size
// (about 80 MB in the file's pretty form).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>

#include "agents/store/file_io.hpp"
#include "agents/store/records/snapshot.hpp"
#include "agents/store/store_agent.hpp"
#include "support/temp_dir.hpp"

namespace {
using namespace lk::store;
namespace fs = std::filesystem;

constexpr int kItems = 100000;

GifLibrarySnapshot make_library() {
  std::mt19937_64 rng(42);
  const char* words[] = {"cat", "dog", "party", "reaction", "happy", "dance", "fail", "wow", "meme",
                         "sunset", "loop", "retro", "pixel", "glitch", "celebrate", "facepalm"};
  const char* folders[] = {"Reaction GIFs", "Animals", "Memes/2023", "Stickers", "Work chat", "Downloads"};
  auto word = [&] { return std::string(words[rng() % 16]); };
  GifLibrarySnapshot s;
  for (int f = 0; f < 6; ++f) {
    IndexedFolder folder{lk::json::Uuid::random(), std::string("/home/alice/Pictures/GIF collection/") + folders[f],
                         lk::json::DateTime::from_civil(2024, 1, 1 + f, 9, 30), lk::json::DateTime::from_civil(2024, 6, 1),
                         std::nullopt, std::nullopt};
    s.indexed_folders.push_back(folder);
  }
  s.gifs.reserve(kItems);
  for (int i = 0; i < kItems; ++i) {
    GifItem g;
    g.id = lk::json::Uuid::random();
    std::string stem = word() + "-" + word() + "-" + word() + "-" + std::to_string(i);
    bool webp = rng() % 5 == 0;
    g.file_name = stem + (webp ? ".webp" : ".gif");
    g.file_path = std::string("/home/alice/Pictures/GIF collection/") + folders[rng() % 6] + "/" + g.file_name;
    g.file_size = static_cast<std::int64_t>(50000 + rng() % 8000000);
    g.date_added = lk::json::DateTime::from_unix_nanos(1700000000000000000LL + static_cast<std::int64_t>(rng() % 40000000000000000ULL));
    g.title = stem;
    for (int t = static_cast<int>(rng() % 5); t > 0; --t) g.tags.push_back(word());
    g.usage_count = static_cast<std::int32_t>(rng() % 200);
    g.file_type = webp ? "webp" : "gif";
    g.width = 200 + static_cast<std::uint32_t>(rng() % 600);
    g.height = 150 + static_cast<std::uint32_t>(rng() % 450);
    if (!webp) {
      g.frame_count = 5 + static_cast<std::uint32_t>(rng() % 200);
      g.duration_ms = 500 + static_cast<std::uint32_t>(rng() % 15000);
    }
    g.preview_path = "/home/alice/.local/share/Loop Keep/previews/0123456789abcdef0123456789abcdef-" + stem + ".png";
    g.has_transparency = rng() % 3 == 0;
    g.is_sticker = rng() % 10 == 0;
    s.gifs.push_back(std::move(g));
  }
  for (const char* w : words) s.tag_colors[w] = "#a1b2c3";
  s.view_preferences["__library_default"] = {"grid", {}};
  s.view_preferences["__tag_default"] = {"list", {"name", "size", "date_added"}};
  return s;
}

const GifLibrarySnapshot& library() {
  static const GifLibrarySnapshot s = make_library();
  return s;
}
const std::string& pretty_text() {
  static const std::string t = *write_snapshot_json_pretty(library());
  return t;
}

void BM_ParseSnapshotFile(benchmark::State& state) {
  const std::string& text = pretty_text();
  for (auto _ : state) {
    GifLibrarySnapshot s = parse_snapshot_json(text);
    benchmark::DoNotOptimize(s.gifs.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_RenderSnapshotPretty(benchmark::State& state) {
  const GifLibrarySnapshot& s = library();
  size_t size = 0;
  for (auto _ : state) {
    auto text = write_snapshot_json_pretty(s);
    size = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_SnapshotReplyCompact(benchmark::State& state) {
  const GifLibrarySnapshot& s = library();
  size_t size = 0;
  for (auto _ : state) {
    std::string text = snapshot_reply_json(clone_library_snapshot(s));
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}

void BM_SnapshotFromValue(benchmark::State& state) {
  // The save command's path: the argument arrives parsed.
  const lk::json::Value v = lk::json::parse(snapshot_reply_json(library()));
  for (auto _ : state) {
    GifLibrarySnapshot s = snapshot_from_value(v);
    benchmark::DoNotOptimize(s.gifs.data());
  }
}

// Under the build folder rather than /tmp, which may be memory-backed.
struct TempFolder {
  lk::test::TempDir dir{"lk-bench", fs::current_path()};
  const fs::path& path = dir.path();
};

void BM_SaveSnapshotFile(benchmark::State& state) {
  TempFolder dir;
  StoreAgent agent{dir.path / "Loop Keep" / "gif-library-snapshot.json"};
  const GifLibrarySnapshot& s = library();
  for (auto _ : state) {
    lk::Status st = save_snapshot_file(agent, s);
    if (!st) state.SkipWithError(st.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pretty_text().size()));
}

void BM_LoadSnapshotFile(benchmark::State& state) {
  TempFolder dir;
  StoreAgent agent{dir.path / "gif-library-snapshot.json"};
  if (lk::Status st = save_snapshot_file(agent, library()); !st) state.SkipWithError(st.error().c_str());
  for (auto _ : state) {
    auto bytes = read_whole_file(*agent.snapshot_file);
    GifLibrarySnapshot s = parse_snapshot_json(*bytes);
    benchmark::DoNotOptimize(s.gifs.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pretty_text().size()));
}

BENCHMARK(BM_ParseSnapshotFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RenderSnapshotPretty)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SnapshotReplyCompact)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SnapshotFromValue)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SaveSnapshotFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadSnapshotFile)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
