// Folder walk and sync over 1,000 / 10,000 / 100,000 files (hard links to a
// small corpus, 100 files per folder), reported as time per file; and an idle
// re-sync of 100,000 files whose previews all exist already (the cost of a
// sync that finds nothing to do: walk, one preview check per file, sync).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "agents/indexer/core/indexing.hpp"
#include "agents/indexer/core/sync.hpp"
#include "agents/indexer/core/walk.hpp"
#include "agents/indexer/media/media.hpp"
#include "base/heap.hpp"
#include "base/log.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace lk::indexer;

namespace {

// A 4x2 GIF with two frames, and a 1x1 one.
const std::string kCorpus[] = {
    std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
                ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                43),
    std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x00\x0a\x00\x00\x00"
                ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00"
                "!\xf9\x04\x00\x0a\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00;",
                66),
};

struct Corpus {
  fs::path root;
  fs::path tree;
  std::vector<lk::store::IndexedFolder> folders;
};

// One data home for the whole program, removed at its exit.
fs::path bench_root() {
  static const lk::test::ScopedDataHome home("lk-indexer-bench");
  return home.root();
}

const Corpus& corpus(std::size_t files) {
  static std::map<std::size_t, Corpus> made;
  auto it = made.find(files);
  if (it != made.end()) return it->second;
  Corpus c;
  c.root = bench_root();
  std::vector<fs::path> sources;
  for (std::size_t i = 0; i < std::size(kCorpus); ++i) {
    sources.push_back(c.root / ("source" + std::to_string(i) + ".gif"));
    if (!fs::exists(sources.back())) std::ofstream(sources.back(), std::ios::binary) << kCorpus[i];
  }
  c.tree = c.root / ("tree-" + std::to_string(files));
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path dir = c.tree / ("g" + std::to_string(i / 10000)) / ("f" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(dir);
    fs::create_hard_link(sources[i % sources.size()], dir / ("clip-" + std::to_string(i) + ".gif"));
  }
  lk::store::IndexedFolder f;
  f.id = lk::json::Uuid::random();
  f.path = c.tree.string();
  c.folders.push_back(f);
  return made.emplace(files, std::move(c)).first->second;
}

// Also the heap settings the program starts with, so that growing and
// trimming the heap costs what it costs there.
void quiet() {
  lk::log::set_sink([](lk::log::Stream, const std::string&) {});
  lk::tune_heap();
}

std::vector<ScannedFileWithPreview> no_previews(std::vector<ScannedFile> files) {
  std::vector<ScannedFileWithPreview> out;
  out.reserve(files.size());
  for (auto& f : files) out.push_back({std::move(f), std::nullopt});
  return out;
}

// Walk, then a sync against the items of an earlier sync (every file known).
void BM_WalkAndSync(benchmark::State& state) {
  quiet();
  const auto n = static_cast<std::size_t>(state.range(0));
  const Corpus& c = corpus(n);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto first = full_scan_blocking(c.folders, flag);
  auto existing = sync_folder_items({}, no_previews(std::move(first).value())).items;
  for (auto _ : state) {
    auto walk = full_scan_blocking(c.folders, flag);
    auto r = sync_folder_items(std::move(existing), no_previews(std::move(walk).value()));
    if (r.items.size() != n || !r.changes.added.empty()) state.SkipWithError("unexpected sync result");
    benchmark::DoNotOptimize(r);
    existing = std::move(r.items);
  }
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(n),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_WalkAndSync)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Records of n files made in memory, in the walk's order.
std::vector<ScannedFileWithPreview> sync_records(std::size_t n) {
  std::vector<ScannedFile> files(n);
  for (std::size_t i = 0; i < n; ++i) {
    ScannedFile& f = files[i];
    f.file_type = "gif";
    f.file_name = "clip-" + std::to_string(i) + ".gif";
    f.file_path = "/home/alice/GIFs/g" + std::to_string(i / 10000) + "/f" + std::to_string(i / 100) + "/" + f.file_name;
    f.width = 4;
    f.height = 2;
    f.frame_count = 2;
    f.duration_ms = 200;
    f.file_size = 66;
  }
  return no_previews(std::move(files));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Nanoseconds per file of each round's sync, for `rounds` rounds.
template <class Round>
std::vector<double> per_file_ns(std::size_t n, std::size_t rounds, Round round) {
  std::vector<double> out;
  out.reserve(rounds);
  for (std::size_t k = 0; k < rounds; ++k) {
    const auto t = std::chrono::steady_clock::now();
    round();
    out.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t).count() /
                  static_cast<double>(n));
  }
  return out;
}

// The sync step alone on records made in memory, in the walk's order,
// against the items of an earlier sync. The commands own the items they
// sync (decoded from their arguments), so each round takes over the items
// the round before returned, as a resync of an unchanged library would.
// Beside its time per file, each size reports the median round's
// (PerFileNs) and its ratio to the median of 10,000 files measured in the
// same run just before it (Vs10k: the goal is a flat cost), with the load
// average of that moment.
void BM_Sync(benchmark::State& state) {
  quiet();
  const auto n = static_cast<std::size_t>(state.range(0));
  // The anchor first, on a heap as the 10,000-file case itself finds it.
  const double anchor = [] {
    constexpr std::size_t kAnchor = 10000;
    const auto records = sync_records(kAnchor);
    auto items = sync_folder_items({}, records).items;
    return median(per_file_ns(kAnchor, 200, [&] {
      auto r = sync_folder_items(std::move(items), records);
      items = std::move(r.items);
    }));
  }();
  const auto scanned = sync_records(n);
  auto existing = sync_folder_items({}, scanned).items;
  std::vector<double> rounds;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    auto r = sync_folder_items(std::move(existing), scanned);
    rounds.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t).count() /
                     static_cast<double>(n));
    if (r.items.size() != n || !r.changes.added.empty()) state.SkipWithError("unexpected sync result");
    benchmark::DoNotOptimize(r);
    existing = std::move(r.items);
  }
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(n),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
  const double own = median(rounds);
  state.counters["PerFileNs"] = own;
  state.counters["Anchor10kNs"] = anchor;
  state.counters["Vs10k"] = anchor > 0 ? own / anchor : 0;
  double load[1] = {0};
  state.counters["Load1"] = ::getloadavg(load, 1) == 1 ? load[0] : -1;
}
BENCHMARK(BM_Sync)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk alone.
void BM_Walk(benchmark::State& state) {
  quiet();
  const auto n = static_cast<std::size_t>(state.range(0));
  const Corpus& c = corpus(n);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  for (auto _ : state) {
    auto walk = full_scan_blocking(c.folders, flag);
    if (walk->size() != n) state.SkipWithError("unexpected walk result");
    benchmark::DoNotOptimize(walk);
  }
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(n),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_Walk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What sync_index does when nothing changed: walk, a preview check per file
// (every preview exists), sync against the stored items.
void BM_IdleResync(benchmark::State& state) {
  quiet();
  const auto n = static_cast<std::size_t>(state.range(0));
  const Corpus& c = corpus(n);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto dir = ensure_preview_dir();
  auto run = [&](std::vector<lk::store::GifItem> existing) {
    auto walk = full_scan_blocking(c.folders, flag);
    std::vector<ScannedFileWithPreview> with;
    with.reserve(walk->size());
    for (auto& f : *walk) {
      auto p = lk::media::generate_preview(f.file_path, *dir);
      with.push_back({std::move(f), p ? std::optional<std::string>(std::move(p).value()) : std::nullopt});
    }
    return sync_folder_items(std::move(existing), with);
  };
  auto existing = run({}).items;  // makes every preview once
  for (auto _ : state) {
    auto r = run(std::move(existing));
    if (!r.changes.added.empty() || !r.changes.updated.empty()) state.SkipWithError("unexpected sync result");
    benchmark::DoNotOptimize(r);
    existing = std::move(r.items);
  }
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(n),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleResync)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
