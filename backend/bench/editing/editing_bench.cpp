// The derived-data pass and the bulk sticker marking on a library of the
// given size, through the dispatcher with a real data folder: the steady
// state where every preview already exists (one lookup per item), the
// transparency pass (one first-frame decode per item) and the marking pass
// (a save and one event).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/registry/registry.hpp"
#include "commands/state/app_state.hpp"
#include "support/temp_dir.hpp"
#include "sync/worker_pool.hpp"

using namespace lk::commands;
namespace fs = std::filesystem;

namespace {

// Times three library commands from request to reply, one whole command per loop iteration. Each
// benchmark first builds a Fixture outside the timed loop: a temporary data home, the application
// state, a dispatcher on two workers and a library of GIF files that all hold these bytes.
// Fixture::run then sends a named command with JSON arguments and blocks until the reply, so the
// work a command does before replying is measured wherever it runs.
constexpr unsigned char kGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                  0x21, 0xf9, 4, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1,
                                  0, 0x3b};

struct Fixture {
  lk::test::ScopedDataHome home{"lk-editing-bench"};
  const fs::path& root = home.root();
  std::shared_ptr<AppState> state;
  // Declared before d, so it is destroyed after the dispatcher that is built on it.
  std::unique_ptr<lk::sync::WorkerPool> pool = std::make_unique<lk::sync::WorkerPool>(2);
  std::unique_ptr<Dispatcher> d;

  explicit Fixture(int items) {
    fs::create_directories(root / "files");
    state = create_app_state();
    d = std::make_unique<Dispatcher>(state, std::make_shared<HeadlessHost>(), *pool);
    register_all_commands(*d);
    auto library = state->library.lock();
    for (int n = 0; n < items; ++n) {
      lk::store::GifItem item;
      item.id = lk::json::Uuid::random();
      item.file_name = "f" + std::to_string(n) + ".gif";
      item.file_path = (root / "files" / item.file_name).string();
      // The stream is a temporary, so the file is closed at the end of this statement, before a
      // command can open it.
      std::ofstream(item.file_path, std::ios::binary).write(reinterpret_cast<const char*>(kGif), sizeof kGif);
      library->gifs.push_back(std::move(item));
    }
  }
  // run() returns on the reply, when a worker may still be busy; waiting here keeps the state and
  // the folder in place until the pool is idle.
  ~Fixture() { pool->wait_idle(); }

  // A failed reply aborts the program, so a quick failure cannot pass for a fast result.
  void run(const std::string& name, const std::string& args) {
    std::promise<Reply> done;
    auto fut = done.get_future();
    d->invoke(Request{name, "main", lk::json::parse(args), false}, [&](const Reply& r) { done.set_value(r); });
    if (!fut.get().ok) std::abort();
  }
};

void BM_PreviewsAlreadyPresent(benchmark::State& s) {
  Fixture f(static_cast<int>(s.range(0)));
  const std::string args = R"({"options":{"preview_images":true,"sticker_suggestions":false}})";
  f.run("reindex_gif_derived_data", args);  // writes every preview once
  for (auto _ : s) f.run("reindex_gif_derived_data", args);
  s.SetItemsProcessed(s.iterations() * s.range(0));
}
// Wall time, because the calling thread mostly waits and its CPU time would leave out the workers.
BENCHMARK(BM_PreviewsAlreadyPresent)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransparencyPass(benchmark::State& s) {
  Fixture f(static_cast<int>(s.range(0)));
  const std::string args = R"({"options":{"preview_images":false,"sticker_suggestions":true}})";
  for (auto _ : s) f.run("reindex_gif_derived_data", args);
  s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_TransparencyPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BulkStickers(benchmark::State& s) {
  Fixture f(static_cast<int>(s.range(0)));
  // The fixture is not rebuilt between iterations, so later ones meet the library as the first
  // left it.
  for (auto _ : s) f.run("add_all_indexed_stickers", "{}");
  s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_BulkStickers)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
