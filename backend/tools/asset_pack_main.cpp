// Build-time host tool: packs the front end's output folder into the asset
// blob that the program embeds. Every file becomes one Brotli stream, every
// stream is decoded again and compared with the file, and the finished blob
// is opened and checked key by key before it is written.
//
//   asset_pack <dist-folder> <output-blob> [--cache <folder>] [--jobs <n>]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assets/asset_pack.hpp"
#include "assets/asset_table.hpp"
#include "base/digest.hpp"

namespace fs = std::filesystem;
using lk::assets::Bytes;

namespace {

// Files above this size get a faster quality; the emoji sprite alone would
// otherwise take about a minute at quality 11.
constexpr std::size_t kLargeFile = 4u << 20;

// Loads the whole file into memory. An empty file gives an empty result, not an error; a file that
// cannot be opened throws.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes to a temporary name beside p and then renames it, so p never names a half-written file.
// With unique 7, "a.br" is first written as "a.br.7.tmp".
void write_file(const fs::path& p, const Bytes& b, std::size_t unique = 0) {
  fs::path tmp = p;
  tmp += ".";
  tmp += std::to_string(unique);
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  // The inner block has closed the stream by now, so buffered bytes are flushed before the file
  // takes its final name.
  fs::rename(tmp, p);
}

std::string sha256_hex(const Bytes& b) {
  return lk::sha256_hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: asset_pack <dist-folder> <output-blob> [--cache <folder>] [--jobs <n>]\n";
    return 2;
  }
  fs::path dist = argv[1], out_path = argv[2], cache;
  unsigned jobs = 4;
  // Options are read in name and value pairs. An unknown pair is skipped, and so is a last option
  // with no value after it.
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--cache") cache = argv[i + 1];
    else if (a == "--jobs") jobs = unsigned(std::max(1, std::atoi(argv[i + 1])));
  }
  try {
    if (!fs::is_regular_file(dist / "index.html")) {
      std::cerr << "asset_pack: " << (dist / "index.html").string()
                << " is missing: build the front end first (`npx vite build` at the project root, "
                   "or `make frontend`)\n";
      return 1;
    }
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
      if (!e.is_regular_file()) continue;
      std::string rel = fs::relative(e.path(), dist).generic_string();
      files.emplace_back("/" + rel, e.path());
    }
    // Directory iteration has no fixed order; sorting by key gives the same entry order on each
    // run.
    std::sort(files.begin(), files.end());
    if (!cache.empty()) fs::create_directories(cache);

    // Both vectors get their full size up front, so each worker fills its own slots without a
    // lock. They must not be resized while threads run.
    std::vector<lk::assets::PackEntry> entries(files.size());
    std::vector<Bytes> originals(files.size());
    std::atomic<std::size_t> next{0};
    std::mutex err_m;
    std::string error;
    auto work = [&] {
      // The atomic increment hands each index to one worker. With 3 files, whoever draws 3 stops.
      for (std::size_t i; (i = next++) < files.size();) {
        try {
          Bytes data = read_file(files[i].second);
          int quality = data.size() > kLargeFile ? 9 : 11;
          Bytes stream;
          fs::path cached;
          if (!cache.empty()) {
            // The name holds the content digest and the quality, so a changed file or setting
            // misses the cache instead of finding a stale stream.
            cached = cache / (sha256_hex(data) + "-q" + std::to_string(quality) + ".br");
            if (fs::is_regular_file(cached)) stream = read_file(cached);
          }
          auto decoded = stream.empty() ? std::nullopt : lk::assets::brotli_decode(stream);
          // A cached stream is used only if it decodes to the current file; otherwise it is
          // encoded afresh and the cache entry replaced.
          if (!decoded || *decoded != data) {
            stream = lk::assets::brotli_encode(data, quality);
            decoded = lk::assets::brotli_decode(stream);
            if (!decoded || *decoded != data)
              throw std::runtime_error("stream of " + files[i].first + " does not decode back");
            // Files with equal content share a cache name, so the index keeps their temporary
            // files apart.
            if (!cached.empty()) write_file(cached, stream, i);
          }
          entries[i] = {files[i].first, std::move(stream)};
          originals[i] = std::move(data);
        } catch (const std::exception& ex) {
          // An exception leaving a thread would end the process, so the first message is kept for
          // main to rethrow after the joins.
          std::lock_guard lock(err_m);
          if (error.empty()) error = ex.what();
        }
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < jobs; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    if (!error.empty()) throw std::runtime_error(error);

    Bytes blob = lk::assets::pack_table(entries);
    auto table = lk::assets::AssetTable::open(blob);
    if (!table || table->size() != entries.size())
      throw std::runtime_error("packed table does not open");
    // Looking up by key also catches a stream filed under the wrong key, which the workers' own
    // check cannot see.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto back = table->get(entries[i].key);
      if (!back || *back != originals[i])
        throw std::runtime_error("table entry " + entries[i].key + " does not decode back");
    }
    fs::create_directories(out_path.parent_path());
    // Reached only after every check has passed, so a failed check leaves an earlier blob
    // untouched.
    write_file(out_path, blob);
    std::size_t raw = 0;
    for (const auto& o : originals) raw += o.size();
    std::cout << "asset_pack: " << entries.size() << " files, " << raw << " bytes -> "
              << blob.size() << " bytes\n";
    return 0;
  } catch (const std::exception& ex) {
    std::cerr << "asset_pack: " << ex.what() << "\n";
    return 1;
  }
}
