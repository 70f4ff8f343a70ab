// One asset request from the address to an open descriptor, with the file in
// the last of N library folders (every root is resolved at each request, so
// the cost grows with the folder count), and one for a preview file, which
// the data folders answer before any library folder is resolved.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/assets/asset_scope.hpp"

namespace {
namespace fs = std::filesystem;
using namespace lk::commands::assets;

std::string encode(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

struct Library {
  fs::path root;
  std::vector<std::string> folders;
  std::string item, preview;

  explicit Library(int count) {
    std::string tmpl = (fs::temp_directory_path() / "lk-asset-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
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
  ~Library() { fs::remove_all(root); }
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

BENCHMARK(BM_LibraryFile)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewFile)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
