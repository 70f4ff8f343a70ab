#pragma once
// Generated libraries for the benchmarks: realistic spreads of sizes,
// dimensions, frame counts and names, with a share of true copies.
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/hex.hpp"

namespace lk::bench {

struct GenItem {
  std::string id, path, name, type, title;
  std::vector<std::string> tags;
  int64_t size = 0;
  std::optional<uint32_t> width, height, frames, duration;
  int64_t date = 0;
  int32_t usage = 0;
};

inline std::string fake_uuid(std::mt19937_64& rng) {
  std::string s(36, '-');
  for (int i = 0; i < 36; ++i)
    if (i != 8 && i != 13 && i != 18 && i != 23) s[i] = kHexLower[rng() % 16];
  return s;
}

// Words: few distinct name keys; Camera: IMG_0001…; Distinct: mostly distinct keys.
enum class Names { Words, Camera, Distinct };

// `copies`: one item in twenty is a copy of an earlier one (else next to no
// item has a duplicate).
inline std::vector<GenItem> generate_library(std::size_t n, Names names, unsigned seed = 1, bool copies = true) {
  static const char* words[] = {"funny", "cat", "dog", "dance", "party", "happy", "sad", "wow", "meme", "reaction",
                                "yes", "no", "lol", "cute", "baby", "fail", "win", "love", "hello", "bye"};
  static const char* tags[] = {"funny", "Cat", "dog ", "reaction", "favorite", "hidden", "work", "Ünïcode", "love"};
  static const uint32_t dims[][2] = {{480, 270}, {320, 240}, {500, 500}, {640, 360}, {200, 200}, {498, 280}};
  std::mt19937_64 rng(seed);
  std::vector<GenItem> lib;
  lib.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    GenItem it;
    if (i > 0 && rng() % 20 == 0 && copies) {  // a copy of an earlier item under another name
      const GenItem& src = lib[rng() % lib.size()];
      it = src;
      it.name = src.name.substr(0, src.name.rfind('.')) + " copy.gif";
    } else {
      char buf[96];
      if (names == Names::Camera) {
        std::snprintf(buf, sizeof buf, "IMG_%04zu.gif", i % 10000);
      } else if (names == Names::Distinct) {
        std::string w;
        for (int k = 0; k < 3; ++k) {
          w += words[rng() % 20];
          w += static_cast<char>('a' + rng() % 26);
          w += ' ';
        }
        std::snprintf(buf, sizeof buf, "%s%u.gif", w.c_str(), static_cast<unsigned>(rng() % 50));
      } else {
        std::snprintf(buf, sizeof buf, "%s %s %u.%s", words[rng() % 20], words[rng() % 20],
                      static_cast<unsigned>(rng() % 50), rng() % 10 == 0 ? "webp" : "gif");
      }
      it.name = buf;
      it.type = it.name.ends_with(".webp") ? "webp" : "gif";
      it.size = 20000 + static_cast<int64_t>(rng() % 8000000);
      if (rng() % 50 != 0) {  // a few not indexed yet
        const auto& d = dims[rng() % 6];
        it.width = d[0];
        it.height = d[1];
        it.frames = 1 + static_cast<uint32_t>(rng() % 120);
        it.duration = *it.frames * (20 + 10 * static_cast<uint32_t>(rng() % 8));
      }
      it.title = it.name;
      for (unsigned t = 0, k = static_cast<unsigned>(rng() % 4); t < k; ++t) it.tags.push_back(tags[rng() % 9]);
      it.usage = static_cast<int32_t>(rng() % 30);
    }
    it.id = fake_uuid(rng);
    it.path = "/home/user/Pictures/gifs/" + std::to_string(i % 97) + "/" + std::to_string(i) + "-" + it.name;
    it.date = 1700000000 + static_cast<int64_t>(rng() % 40000000);
    lib.push_back(std::move(it));
  }
  return lib;
}

}  // namespace lk::bench
