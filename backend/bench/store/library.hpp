/*
 * Builds a whole library snapshot in memory: the indexed folders first, then the items, then tag
 * colours and view preferences. Names, sizes, dates and tags come from one generator with a fixed
 * seed, so they repeat from run to run, while ids come from Uuid::random outside it. Adding,
 * removing or moving a draw changes the values drawn after it, and with them the amount of text
 * the benchmarks handle.
 */
#pragma once
// A generated library of realistic size for the store's benchmarks: about
// 800 bytes an item in the file's pretty form, every field an indexed item
// has, a share of WebP files, tags, folders and view preferences.
#include <random>
#include <string>

#include "agents/store/records/snapshot.hpp"

namespace lk::bench {

inline store::GifLibrarySnapshot make_library(int items) {
  using namespace lk::store;
  std::mt19937_64 rng(42);
  const char* words[] = {"cat", "dog", "party", "reaction", "happy", "dance", "fail", "wow", "meme",
                         "sunset", "loop", "retro", "pixel", "glitch", "celebrate", "facepalm"};
  const char* folders[] = {"Reaction GIFs", "Animals", "Memes/2023", "Stickers", "Work chat", "Downloads"};
  // The 16 must match the length of words, as the 6 used below must match folders.
  auto word = [&] { return std::string(words[rng() % 16]); };
  GifLibrarySnapshot s;
  for (int f = 0; f < 6; ++f) {
    IndexedFolder folder{lk::json::Uuid::random(), std::string("/home/alice/Pictures/GIF collection/") + folders[f],
                         lk::json::DateTime::from_civil(2024, 1, 1 + f, 9, 30), lk::json::DateTime::from_civil(2024, 6, 1),
                         std::nullopt, std::nullopt};
    s.indexed_folders.push_back(folder);
  }
  s.gifs.reserve(static_cast<std::size_t>(items));
  for (int i = 0; i < items; ++i) {
    GifItem g;
    g.id = lk::json::Uuid::random();
    // The index at the end keeps names unique even when the same three words are drawn again.
    std::string stem = word() + "-" + word() + "-" + word() + "-" + std::to_string(i);
    bool webp = rng() % 5 == 0;
    g.file_name = stem + (webp ? ".webp" : ".gif");
    g.file_path = std::string("/home/alice/Pictures/GIF collection/") + folders[rng() % 6] + "/" + g.file_name;
    g.file_size = static_cast<std::int64_t>(50000 + rng() % 8000000);
    // The offset stays below 40,000,000 seconds, so dates spread over about 463 days from
    // mid-November 2023.
    g.date_added = lk::json::DateTime::from_unix_nanos(1700000000000000000LL + static_cast<std::int64_t>(rng() % 40000000000000000ULL));
    g.title = stem;
    for (int t = static_cast<int>(rng() % 5); t > 0; --t) g.tags.push_back(word());
    g.usage_count = static_cast<std::int32_t>(rng() % 200);
    g.file_type = webp ? "webp" : "gif";
    g.width = 200 + static_cast<std::uint32_t>(rng() % 600);
    g.height = 150 + static_cast<std::uint32_t>(rng() % 450);
    // WebP items, about one in five, leave frame count and duration unset.
    if (!webp) {
      g.frame_count = 5 + static_cast<std::uint32_t>(rng() % 200);
      g.duration_ms = 500 + static_cast<std::uint32_t>(rng() % 15000);
    }
    g.preview_path = "/home/alice/.local/share/Loop Keep/previews/0123456789abcdef0123456789abcdef-" + stem + ".png";
    g.has_transparency = rng() % 3 == 0;
    g.is_sticker = rng() % 10 == 0;
    s.gifs.push_back(std::move(g));
  }
  // Tags are drawn from the same words, so every tag has a colour.
  for (const char* w : words) s.tag_colors[w] = "#a1b2c3";
  s.view_preferences["__library_default"] = {"grid", {}};
  s.view_preferences["__tag_default"] = {"list", {"name", "size", "date_added"}};
  return s;
}

}  // namespace lk::bench
