// One asset request from the address to an open descriptor, with the file in
// the last of N library folders (every root is looked at each request: the
// first few one by one, the rest together, their parent folder resolved
// once and each folder looked up in it), and one for a preview file, which
// the data folders answer before any library folder is resolved.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/assets/asset_scope.hpp"
#include "support/asset_address.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using namespace lk::commands::assets;

std::string encode(const std::string& path) { return lk::test::encode_asset_path(path); }

struct Library {
  lk::test::ScopedDataHome home{"lk-asset-bench"};
  const fs::path& root = home.root();
  std::vector<std::string> folders;
  std::string item, preview;

  explicit Library(int count) {
    for (int i = 0; i < count; ++i) {
      fs::path f = root / "home" / "alice" / "Pictures" / "GIF collection" / ("Folder " + std::to_string(i));
      fs::create_directories(f);
      folders.push_back(f.string());
    }
    fs::path file = fs::path(folders.back()) / "reactions" / "cat dance.gif";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "GIF89a" << std::string(4096, 'x');
    item = encode(file.string());
    fs::path p = root / "data" / "Loop Keep" / "previews" / "0123456789abcdef0123456789abcdef-cat dance.png";
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "\x89PNG\r\n\x1a\n" << std::string(4096, 'x');
    preview = encode(p.string());
  }
};

void run(benchmark::State& state, bool want_preview) {
  Library lib(static_cast<int>(state.range(0)));
  const std::string& address = want_preview ? lib.preview : lib.item;
  for (auto _ : state) {
    auto r = answer_asset_request(address, lib.folders);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    ::close(r->fd);
  }
}

void BM_LibraryFile(benchmark::State& state) { run(state, false); }
void BM_PreviewFile(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_LibraryFile)->Arg(1)->Arg(10)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewFile)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
