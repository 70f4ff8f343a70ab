// Temporary trees, small media fixtures and log lines for the indexer tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "agents/indexer/core/indexing.hpp"
#include "agents/indexer/media/media.hpp"
#include "agents/store/records/indexed_folder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lk::indexer {
inline void PrintTo(const IndexingProgress& p, std::ostream* os) {
  *os << "{" << p.current_count << ", " << p.total_count << ", \"" << p.current_folder << "\", "
      << (p.current_file ? "\"" + *p.current_file + "\"" : std::string("null")) << "}";
}
}  // namespace lk::indexer

namespace lk::indexer::testing {

namespace fs = std::filesystem;

// A 1x1 GIF with one transparent pixel.
inline const std::string kTinyGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);
// Enough for the media test of an animated WebP file (both chunk tags).
inline constexpr char kAnimatedWebpTagBytes[] = "RIFF\x1a\x00\x00\x00WEBPVP8X\x00\x00\x00\x00" "ANIM\x00\x00\x00\x00" "ANMF";
inline const std::string kAnimatedWebpTags(kAnimatedWebpTagBytes, sizeof kAnimatedWebpTagBytes - 1);

// A temporary root with XDG_DATA_HOME at root/data, removed at the end.
class TempTree {
 public:
  const fs::path& root() const { return home_.root(); }
  const fs::path& data() const { return home_.data(); }
  fs::path previews() const { return data() / "Loop Keep" / "previews"; }

  fs::path file(const fs::path& rel, const std::string& bytes = kTinyGif) const {
    const fs::path p = root() / rel;
    lk::test::write_file(p, bytes);
    return p;
  }
  fs::path dir(const fs::path& rel) const {
    fs::create_directories(root() / rel);
    return root() / rel;
  }

 private:
  lk::test::ScopedDataHome home_{"lk-indexer"};
};

inline store::IndexedFolder folder(const fs::path& p) {
  store::IndexedFolder f;
  f.id = json::Uuid::random();
  f.path = p.string();
  f.date_added = json::DateTime::now();
  return f;
}

inline std::vector<store::IndexedFolder> folders(std::initializer_list<fs::path> paths) {
  std::vector<store::IndexedFolder> out;
  for (const auto& p : paths) out.push_back(folder(p));
  return out;
}

using lk::test::LogCapture;

// Whether the log holds exactly this line.
inline bool has_line(const LogCapture& log, const std::string& line) {
  const auto lines = log.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

template <class T, class F>
std::multiset<std::string> paths_of(const std::vector<T>& v, F f) {
  std::multiset<std::string> out;
  for (const auto& x : v) out.insert(f(x));
  return out;
}

}  // namespace lk::indexer::testing
