// The library save as a page makes it: from the argument text of
// `save_snapshot` (the compact library text the page sends) to the file
// replaced on disk, for 10,000 and 100,000 generated items. One case times
// the whole command through the dispatcher (a real data home under the
// build folder, as /tmp may be memory-backed); the others time its stages
// one by one: the argument check, reading the records, the file's pretty
// text in one piece (as exports and small libraries have it), the atomic
// write of that text with its syncs, rendering and writing as the save does,
// and freeing the library the save replaces.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "agents/store/file_io.hpp"
#include "agents/store/store_agent.hpp"
#include "base/heap.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/registry/registry.hpp"
#include "commands/state/app_state.hpp"
#include "library.hpp"
#include "support/temp_dir.hpp"
#include "sync/worker_pool.hpp"

namespace {
using namespace lk::commands;

// The program's own heap settings, which matter when worker threads
// allocate a library's records.
const bool kHeapTuned = (lk::tune_heap(), true);
using lk::store::GifLibrarySnapshot;
namespace fs = std::filesystem;

const GifLibrarySnapshot& library(int items) {
  static std::map<int, GifLibrarySnapshot> made;
  auto it = made.find(items);
  if (it == made.end()) it = made.emplace(items, lk::bench::make_library(items)).first;
  return it->second;
}

// {"snapshot":…} as the page's bridge posts it.
const std::string& argument_text(int items) {
  static std::map<int, std::string> made;
  auto it = made.find(items);
  if (it == made.end()) {
    std::string text = "{\"snapshot\":";
    lk::store::write_snapshot_reply_json(library(items), text);
    text += '}';
    it = made.emplace(items, std::move(text)).first;
  }
  return it->second;
}

void report_size(benchmark::State& state, std::size_t bytes) {
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_SaveCommand(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  lk::test::ScopedDataHome home{"lk-save-bench", fs::current_path()};
  auto app = create_app_state();
  lk::sync::WorkerPool pool(2);
  Dispatcher d(app, std::make_shared<HeadlessHost>(), pool);
  register_all_commands(d);
  const std::string& text = argument_text(items);
  for (auto _ : state) {
    state.PauseTiming();
    Request req{"save_snapshot", "main", lk::commands::ArgumentText(std::string(text)), false};
    std::promise<Reply> done;
    auto reply = done.get_future();
    state.ResumeTiming();
    d.invoke(std::move(req), [&](Reply r) { done.set_value(std::move(r)); });
    if (Reply r = reply.get(); !r.ok) state.SkipWithError(r.body.c_str());
  }
  pool.wait_idle();
  report_size(state, text.size());
}

void BM_SaveArgumentCheck(benchmark::State& state) {
  const std::string& text = argument_text(static_cast<int>(state.range(0)));
  HeadlessHost host;
  const Request req{"save_snapshot", "main", lk::commands::ArgumentText(std::string(text)), false};
  for (auto _ : state) {
    Call call(req, nullptr, host);
    if (auto read = call.read_arguments(); !read) state.SkipWithError(read.error().c_str());
  }
  report_size(state, text.size());
}

void BM_SaveReadRecords(benchmark::State& state) {
  const std::string& text = argument_text(static_cast<int>(state.range(0)));
  HeadlessHost host;
  const Request req{"save_snapshot", "main", lk::commands::ArgumentText(std::string(text)), false};
  Call call(req, nullptr, host);
  if (auto read = call.read_arguments(); !read) state.SkipWithError(read.error().c_str());
  for (auto _ : state) {
    auto s = std::make_unique<GifLibrarySnapshot>(call.arg<GifLibrarySnapshot>("snapshot"));
    benchmark::DoNotOptimize(s->gifs.data());
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  report_size(state, text.size());
}

void BM_SavePrettyText(benchmark::State& state) {
  const GifLibrarySnapshot& s = library(static_cast<int>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = lk::store::write_snapshot_json_pretty(s);
    size = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  report_size(state, size);
}

void BM_SaveWriteFile(benchmark::State& state) {
  lk::test::TempDir dir{"lk-save-bench", fs::current_path()};
  const std::string text = *lk::store::write_snapshot_json_pretty(library(static_cast<int>(state.range(0))));
  const fs::path file = dir.path() / "gif-library-snapshot.json";
  for (auto _ : state) {
    if (auto st = lk::store::write_file_atomically(file, text); !st) state.SkipWithError(st.error().c_str());
  }
  report_size(state, text.size());
}

// What the save does with the records: the file's text rendered (in parts,
// for a large library) and written as it comes, synced and renamed.
void BM_SaveSnapshotFile(benchmark::State& state) {
  lk::test::TempDir dir{"lk-save-bench", fs::current_path()};
  const GifLibrarySnapshot& s = library(static_cast<int>(state.range(0)));
  lk::store::StoreAgent agent{dir.path() / "gif-library-snapshot.json"};
  for (auto _ : state) {
    if (auto st = lk::store::save_snapshot_file(agent, s); !st) state.SkipWithError(st.error().c_str());
  }
  report_size(state, lk::store::write_snapshot_json_pretty(s)->size());
}

// The save's last step swaps the new library in and frees the old one.
void BM_SaveFreeLibrary(benchmark::State& state) {
  const GifLibrarySnapshot& s = library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<GifLibrarySnapshot>(s);
    state.ResumeTiming();
    copy.reset();
  }
}

#define LK_SAVE_BENCH(name) \
  BENCHMARK(name)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)
LK_SAVE_BENCH(BM_SaveCommand);
LK_SAVE_BENCH(BM_SaveArgumentCheck);
LK_SAVE_BENCH(BM_SaveReadRecords);
LK_SAVE_BENCH(BM_SavePrettyText);
LK_SAVE_BENCH(BM_SaveWriteFile);
LK_SAVE_BENCH(BM_SaveSnapshotFile);
LK_SAVE_BENCH(BM_SaveFreeLibrary);

}  // namespace
