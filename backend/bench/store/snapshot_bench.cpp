// Reading and writing a large library: 100,000 items of realistic size
// (about 80 MB in the file's pretty form).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "agents/store/file_io.hpp"
#include "agents/store/records/snapshot.hpp"
#include "agents/store/store_agent.hpp"
#include "library.hpp"
#include "support/temp_dir.hpp"

namespace {
using namespace lk::store;
using lk::bench::make_library;
namespace fs = std::filesystem;

constexpr int kItems = 100000;

// Built on the first call and then shared read-only by the benchmarks, so they all measure the
// same items. Call it before the timed loop, or the first iteration also pays for building 100,000
// items.
const GifLibrarySnapshot& library() {
  static const GifLibrarySnapshot s = make_library(kItems);
  return s;
}
// Rendered once from library() and kept until the program ends, so references to it stay valid
// across benchmarks.
const std::string& pretty_text() {
  static const std::string t = *write_snapshot_json_pretty(library());
  return t;
}

void BM_ParseSnapshotFile(benchmark::State& state) {
  const std::string& text = pretty_text();
  // The snapshot is destroyed at the end of each pass, so freeing its items is timed along with
  // parsing.
  for (auto _ : state) {
    GifLibrarySnapshot s = parse_snapshot_json(text);
    benchmark::DoNotOptimize(s.gifs.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // Decimal megabytes: a text of 80,000,000 bytes shows as 80.
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_RenderSnapshotPretty(benchmark::State& state) {
  const GifLibrarySnapshot& s = library();
  size_t size = 0;
  for (auto _ : state) {
    auto text = write_snapshot_json_pretty(s);
    // Kept outside the loop because the text is gone after each pass, while the byte rate is
    // worked out at the end.
    size = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_SnapshotReplyCompact(benchmark::State& state) {
  const GifLibrarySnapshot& s = library();
  size_t size = 0;
  for (auto _ : state) {
    // The copy is made inside the loop, so the time covers cloning the library as well as
    // rendering it.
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
  // The text was rendered and parsed above, outside the timing; each pass converts the same
  // constant value.
  for (auto _ : state) {
    GifLibrarySnapshot s = snapshot_from_value(v);
    benchmark::DoNotOptimize(s.gifs.data());
  }
}

// Under the build folder rather than /tmp, which may be memory-backed.
struct TempFolder {
  // Must stay declared before path: members are initialised in declaration order, and path is
  // taken from dir.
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
  // Evaluated after the loop, so a first rendering by pretty_text() is not timed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pretty_text().size()));
}

void BM_LoadSnapshotFile(benchmark::State& state) {
  TempFolder dir;
  StoreAgent agent{dir.path / "gif-library-snapshot.json"};
  // Written once, untimed. An error set before the loop makes it run no passes, so the read below
  // is not reached.
  if (lk::Status st = save_snapshot_file(agent, library()); !st) state.SkipWithError(st.error().c_str());
  for (auto _ : state) {
    auto bytes = read_whole_file(*agent.snapshot_file);
    GifLibrarySnapshot s = parse_snapshot_json(*bytes);
    benchmark::DoNotOptimize(s.gifs.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pretty_text().size()));
}

// Each benchmark repeats until it has run for about two seconds, since a single pass over the
// library is long and few would be sampled otherwise.
BENCHMARK(BM_ParseSnapshotFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RenderSnapshotPretty)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SnapshotReplyCompact)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SnapshotFromValue)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SaveSnapshotFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadSnapshotFile)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
