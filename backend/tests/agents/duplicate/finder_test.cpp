/*
 * Checks the duplicate finder from its name keys up to whole groups, against hand-worked cases and
 * a slow pairwise reference. Items are plain records that facts_of turns into the facts both
 * finders read, and members come back as indices into that same list, so items and facts must keep
 * one order. Group tests go through group_ids, which also compares with the reference, or through
 * expect_same_as_reference for random libraries. The random tests use fixed seeds, so a failing
 * round comes back on the next run.
 */
#include "agents/duplicate/finder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "agents/duplicate/name_key.hpp"
#include "support/duplicate_reference.hpp"

namespace lk::duplicate {
namespace {

// The defaults matter: two items that differ only in id, path and name are duplicates under the
// default rules, so a test can change one field and know that this field decided the outcome. Ten
// frames in 1000 ms make a rate of 10 frames per second.
struct Item {
  std::string id;
  std::string path;
  std::string name;
  std::string type = "gif";
  int64_t size = 100;
  std::optional<uint32_t> width = 10, height = 10, frames = 10, duration = 1000;
};

// Facts keep the order of the items, so fact k describes item k. The fields are passed by
// position, and the last four share one type in Item, so a swap among them would be hard to
// notice.
std::vector<DuplicateFacts> facts_of(const std::vector<Item>& items) {
  std::vector<DuplicateFacts> out;
  for (const Item& it : items)
    out.push_back({it.id, it.path, it.name, it.type, it.size, it.width, it.height, it.frames, it.duration});
  return out;
}

// The id is part of the path, so items with equal names still get different paths: "clip.gif" with
// id "1" lies at "/lib/clip.gif-1". A test that needs a shared path sets it afterwards.
Item item(std::string id, std::string name) {
  Item it;
  it.id = std::move(id);
  // Reads the name before the next line moves it away, and takes the id from the item because the
  // parameter has already been moved from.
  it.path = "/lib/" + name + "-" + it.id;
  it.name = std::move(name);
  return it;
}

// Gives each group as the ids of its members, in the finder's order. On the way it checks that the
// group's id is those ids joined by colons and that the reference finds the same groups. It
// returns a value, so it has to use EXPECT; the ASSERT macros work only in functions returning
// void.
std::vector<std::vector<std::string>> group_ids(const std::vector<Item>& items, const Rules& rules) {
  const auto facts = facts_of(items);
  const auto groups = find_duplicate_index_groups(facts, rules);
  std::vector<std::vector<std::string>> out;
  for (const auto& g : groups) {
    std::vector<std::string> ids;
    std::string joined;
    for (std::size_t m : g.members) {
      ids.push_back(items[m].id);
      joined += (joined.empty() ? "" : ":") + items[m].id;
    }
    EXPECT_EQ(g.id, joined);
    out.push_back(ids);
  }
  const auto expected = reference::find_groups(facts, rules);
  EXPECT_EQ(groups.size(), expected.size());
  // Stops at the shorter list, so a difference in count is reported above without reading past the
  // end here.
  for (std::size_t k = 0; k < std::min(groups.size(), expected.size()); ++k) {
    EXPECT_EQ(groups[k].members, expected[k].members);
    EXPECT_EQ(groups[k].id, expected[k].id);
  }
  return out;
}

// Starts with all seven rules off and turns on the one named by the member pointer, so a test sees
// the effect of that rule alone.
Rules only(bool Rules::*rule) {
  Rules r{false, false, false, false, false, false, false};
  r.*rule = true;
  return r;
}

using Groups = std::vector<std::vector<std::string>>;

// A key drops the last extension, lower-cases the rest, splits it into words, drops copy words and
// numbers from the end and joins what is left. "Funny Cat (copy 2).gif" gives funny, cat, copy, 2
// and so "funnycat". In "copy cat.gif" the copy word is not at the end and stays; "copy2" is one
// word, neither a number nor a copy word, and stays too.
TEST(DuplicateNameStem, Keys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Funny Cat (copy 2).gif", "funnycat"},
      {"funny_cat-1.GIF", "funnycat"},
      {"IMG_0001.gif", "img"},
      {"IMG_0002.gif", "img"},
      {"copy.gif", ""},
      {"2024.gif", ""},
      {".gif", ""},
      {"copy cat.gif", "copycat"},
      {"cat copy2.gif", "catcopy2"},
      {"cat duplicate copy 12 copy.gif", "cat"},
      {"no extension", "noextension"},
      {"archive.tar.gif", "archivetar"},
      {"ΟΔΟΣ ΦΩΣ.gif", "οδοςφως"},       // lower-cased word by word: two final sigmas
      {"Ⅻ-straße_٣.webp", "ⅻstraße٣"},  // letter numbers, Arabic-Indic digits are alphanumeric
      {"cat ٣.gif", "cat٣"},             // only ASCII digit words are dropped
      {"cat\xff" "dog.gif", "catdog"},    // a malformed byte separates words
  };
  // The key exists as text and as a list of scalars; both forms must agree for each name.
  for (const auto& [name, key] : cases) {
    EXPECT_EQ(duplicate_name_stem(name), key) << name;
    EXPECT_EQ(name_key_scalars(name), to_scalars(key)) << name;
  }
}

// The key made straight from an ASCII name is the key of its words: names
// of words, numbers, copy words in any case and separators, some with a
// letter past ASCII (which takes the words' way).
TEST(DuplicateNameStem, KeysOfAsciiNamesAsOfTheirWords) {
  // The pieces are chosen to meet in awkward ways: digits running into letters, copy words glued
  // to other words, and a number too long for 32 bits.
  static const std::vector<std::string> pieces = {"a",    "Cat", "0",         "42",        "12345678901", " ", "-", "_",
                                                  ".",    "(",   "copy",      "COPY",      "Copy2",       "duplicate",
                                                  "DUPLICATEs", "9x", "1234567890abc", "é"};
  std::mt19937 rng(65);
  for (int k = 0; k < 20000; ++k) {
    std::string name;
    // Joins none to eight pieces. None, with no extension after it, gives the empty name.
    for (std::size_t n = rng() % 9; n > 0; --n) name += pieces[rng() % pieces.size()];
    if (rng() % 3 != 0) name += rng() % 2 ? ".gif" : ".webp";
    ASSERT_EQ(name_key_scalars(name), to_scalars(duplicate_name_stem(name))) << name;
  }
}

// Similarity is 1 minus the edit distance divided by the longer length, and 0.8 itself still
// counts. So five characters allow one edit and ten allow two. Swapping two neighbours costs two
// edits, which puts "ab" and "ba" at 0. An empty key is similar to nothing, not even to another
// empty key.
TEST(DuplicateNameSimilarity, Threshold) {
  struct Case {
    std::u32string a, b;
    bool similar;
  };
  const std::vector<Case> cases = {
      {U"kitten", U"sitten", true},   // 1 - 1/6 = 0.8333
      {U"kitten", U"sittin", false},  // 1 - 2/6 = 0.6667
      {U"abcde", U"abcdx", true},     // exactly 0.8
      {U"abcd", U"abcx", false},      // 0.75
      {U"abcdefghij", U"abcdefghxy", true},
      {U"abcdefghij", U"abcdefgxyz", false},
      {U"abcde", U"abcdef", true},   // one insertion over length 6
      {U"abcd", U"abcdef", false},   // two insertions over length 6
      {U"img", U"img", true},
      {U"", U"", false},
      {U"", U"a", false},
      {U"ab", U"ba", false},
  };
  // Similarity must not depend on which key comes first, so each case is tried both ways.
  for (const auto& c : cases) {
    EXPECT_EQ(name_keys_similar(c.a, c.b), c.similar);
    EXPECT_EQ(name_keys_similar(c.b, c.a), c.similar);
  }
}

// Within the limit the bounded distance is the exact one; beyond it the answer is limit + 1,
// however far apart the words are. With a full distance of 4, a limit of 4 gives 4 and a limit of
// 2 gives 3.
TEST(DuplicateNameSimilarity, BoundedDistanceAgreesWithFullDistance) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    auto word = [&] {
      std::u32string s(rng() % 12, U'a');
      // Three letters and at most eleven characters keep many distances near the limits of 0 to 4,
      // so both outcomes are met.
      for (auto& ch : s) ch = U'a' + static_cast<char32_t>(rng() % 3);
      return s;
    };
    const std::u32string a = word(), b = word();
    const std::size_t limit = rng() % 5;
    const std::size_t full = reference::levenshtein(a, b);
    const std::size_t bounded = bounded_levenshtein(a, b, limit);
    if (full <= limit)
      ASSERT_EQ(bounded, full);
    else
      ASSERT_EQ(bounded, limit + 1);
  }
}

TEST(DuplicateNameSimilarity, PieceFilterFindsExactlyTheSimilarPairs) {
  // Keys over a small alphabet, many of them close to each other, lengths
  // around the points where the allowed distance steps up.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::u32string> pool;
    // The key that the whole round's pool is edited from. The allowed distance is a fifth of the
    // longer length rounded down, so lengths of 1 to 24 pass its steps at 5, 10, 15 and 20.
    const std::u32string seed_key = [&] {
      std::u32string s(1 + rng() % 24, U'a');
      for (auto& ch : s) ch = U'a' + static_cast<char32_t>(rng() % 3);
      return s;
    }();
    for (int k = 0; k < 40; ++k) {
      std::u32string s = seed_key;
      for (int e = static_cast<int>(rng() % 6); e > 0; --e) {
        // The position may be one past the last character. That is valid for an insertion, while
        // erasing and replacing leave the key as it is there.
        const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 3) {
          case 0: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), U'a' + static_cast<char32_t>(rng() % 3)); break;
          case 1: if (at < s.size()) s.erase(at, 1); break;
          default: if (at < s.size()) s[at] = U'a' + static_cast<char32_t>(rng() % 3);
        }
      }
      pool.push_back(s);
    }
    // Duplicates go first because the pair search is tested on distinct keys.
    std::sort(pool.begin(), pool.end());
    pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
    std::vector<const std::u32string*> keys;
    // The pointers are taken once the pool has its final size and order; a later change to it
    // could leave them dangling or pointing at other keys.
    for (const auto& k : pool) keys.push_back(&k);
    // Shuffled so that a key's index says nothing about its place in sorted order.
    std::shuffle(keys.begin(), keys.end(), rng);
    auto found = similar_key_pairs(keys);
    // The order in which pairs are found is left open, so they are sorted before comparing. The
    // order inside a pair is not: the smaller index must come first, as in the expected list.
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::size_t, std::size_t>> expected;
    for (std::size_t a = 0; a < keys.size(); ++a)
      for (std::size_t b = a + 1; b < keys.size(); ++b) {
        const auto& x = *keys[a];
        const auto& y = *keys[b];
        if (x.empty() || y.empty()) continue;
        const double longer = static_cast<double>(std::max(x.size(), y.size()));
        if (1.0 - static_cast<double>(reference::levenshtein(x, y)) / longer >= 0.8) expected.emplace_back(a, b);
      }
    ASSERT_EQ(found, expected) << "round " << round;
  }
}

// The pairs of distinct non-empty keys whose similarity is at least 0.8,
// each pair tested with the full distance table.
std::vector<std::pair<std::size_t, std::size_t>> similar_pairs_by_definition(
    const std::vector<const std::u32string*>& keys) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t a = 0; a < keys.size(); ++a)
    for (std::size_t b = a + 1; b < keys.size(); ++b) {
      const auto& x = *keys[a];
      const auto& y = *keys[b];
      if (x.empty() || y.empty()) continue;
      const double longer = static_cast<double>(std::max(x.size(), y.size()));
      if (1.0 - static_cast<double>(reference::levenshtein(x, y)) / longer >= 0.8) out.emplace_back(a, b);
    }
  return out;
}

// Distinct keys made by editing one random seed key, in random order.
std::vector<std::u32string> edited_keys(std::mt19937& rng, const std::u32string& alphabet, std::size_t min_len,
                                        std::size_t max_len, std::size_t max_edits, std::size_t count) {
  auto letter = [&] { return alphabet[rng() % alphabet.size()]; };
  // The length is drawn from min_len to max_len, both included; max_len must not be the smaller,
  // or the unsigned difference wraps. The filling letters are all replaced on the next line.
  std::u32string seed(min_len + rng() % (max_len - min_len + 1), U'a');
  for (auto& ch : seed) ch = letter();
  std::vector<std::u32string> pool;
  // The count is the number of keys made, not returned: edits that lead to the same key are merged
  // below. Erasing can also leave an empty key, which the definition skips.
  for (std::size_t k = 0; k < count; ++k) {
    std::u32string s = seed;
    for (std::size_t e = rng() % (max_edits + 1); e > 0; --e) {
      const std::size_t at = rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), letter()); break;
        case 1: if (at < s.size()) s.erase(at, 1); break;
        default: if (at < s.size()) s[at] = letter();
      }
    }
    pool.push_back(s);
  }
  std::sort(pool.begin(), pool.end());
  pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
  std::shuffle(pool.begin(), pool.end(), rng);
  return pool;
}

TEST(DuplicateNameSimilarity, PairsAgreeWithTheDefinitionOnHardKeys) {
  // One kind of key to try: the range of seed lengths, the most edits per key, the keys made per
  // round and the number of rounds. The text names the family in a failure.
  struct Family {
    const char* what;
    std::u32string alphabet;
    std::size_t min_len, max_len, max_edits, count, rounds;
  };
  // Letters are drawn by position, so repeating one in the alphabet weights it: "aaaaaaab" gives
  // an a seven times out of eight. Edits can take keys outside the seed lengths.
  const std::vector<Family> families = {
      // Lengths 1 to 10 cross the points where one, then two edits are allowed.
      {"short keys over two letters", U"ab", 1, 10, 3, 60, 200},
      {"one character repeated, a second one edited in", U"aaaaaaab", 1, 40, 8, 60, 100},
      {"letters outside ASCII and outside the basic plane",
       std::u32string{U'é', U'ß', U'Ω', U'\U0001F600', U'\U0010FFFD', U'\uFFFD', U'a'}, 3, 30, 6, 60, 100},
      // Past 24 characters and past 64 (where the bit-parallel distance stops).
      {"long keys", U"abc", 25, 90, 20, 40, 40},
  };
  std::mt19937 rng(31337);
  for (const Family& f : families) {
    for (std::size_t round = 0; round < f.rounds; ++round) {
      const auto pool = edited_keys(rng, f.alphabet, f.min_len, f.max_len, f.max_edits, f.count);
      std::vector<const std::u32string*> keys;
      for (const auto& k : pool) keys.push_back(&k);
      auto found = similar_key_pairs(keys);
      std::sort(found.begin(), found.end());
      ASSERT_EQ(found, similar_pairs_by_definition(keys)) << f.what << ", round " << round;
    }
  }
}

TEST(DuplicateNameSimilarity, PairsAgreeWithTheDefinitionOnManyWordKeys) {
  // Enough keys to be probed on several threads; names made of a few common
  // words, as real collections have, where single pieces tell little.
  static const std::vector<std::u32string> words = {U"funny", U"cat", U"dog", U"dance", U"party", U"happy",
                                                    U"sad",   U"wow", U"meme", U"yes",  U"no",    U"lol"};
  std::mt19937 rng(2718);
  std::vector<std::u32string> pool;
  for (int k = 0; k < 6000; ++k) {
    std::u32string key;
    for (int w = 0; w < 3; ++w) {
      key += words[rng() % words.size()];
      // Two words in three get an extra letter from a to f, which yields many distinct keys that
      // are still a few edits apart.
      if (rng() % 3) key.push_back(U'a' + static_cast<char32_t>(rng() % 6));
    }
    pool.push_back(key);
  }
  std::sort(pool.begin(), pool.end());
  pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
  std::shuffle(pool.begin(), pool.end(), rng);
  std::vector<const std::u32string*> keys;
  for (const auto& k : pool) keys.push_back(&k);
  auto found = similar_key_pairs(keys);
  std::sort(found.begin(), found.end());
  std::vector<std::pair<std::size_t, std::size_t>> expected;
  // The expected pairs come from name_keys_similar, which the threshold cases pin down, asked for
  // up to about 18 million pairs.
  for (std::size_t a = 0; a < keys.size(); ++a)
    for (std::size_t b = a + 1; b < keys.size(); ++b)
      if (name_keys_similar(*keys[a], *keys[b])) expected.emplace_back(a, b);
  // Both checks guard the test itself: merging equal keys must leave a large set, and with no
  // expected pairs a search that found nothing would pass.
  ASSERT_GT(keys.size(), 4096u);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(found, expected);
}

TEST(DuplicateFinder, PairCases) {
  struct Case {
    const char* what;
    Rules rules;
    Item a, b;
    bool grouped;
  };
  // The left side of most cases: 10 frames per second and the default fields. The right side is a
  // second item with its own id, name and path, changed in just what the case is about.
  Item base = item("1", "one.gif");
  auto with = [&](auto change) {
    Item it = item("2", "two.gif");
    change(it);
    return it;
  };
  Rules fps = only(&Rules::same_fps);
  Rules type = only(&Rules::same_file_type);
  const std::vector<Case> cases = {
      {"default rules ignore names", Rules{}, base, with([](Item&) {}), true},
      {"no frame count", Rules{}, base, with([](Item& i) { i.frames.reset(); }), false},
      {"no width", Rules{}, base, with([](Item& i) { i.width.reset(); }), false},
      {"no duration", Rules{}, base, with([](Item& i) { i.duration.reset(); }), false},
      {"size differs", Rules{}, base, with([](Item& i) { i.size = 101; }), false},
      {"height differs", Rules{}, base, with([](Item& i) { i.height = 11; }), false},
      {"type case differs", Rules{}, base, with([](Item& i) { i.type = "GIF"; }), true},
      {"type with blank", type, base, with([](Item& i) { i.type = "gif "; }), false},
      {"10 fps equals 20 frames in 2000 ms", fps, base,
       with([](Item& i) {
         // 20 frames in 2000 ms is again 10 per second, so the rates match though both fields
         // differ.
         i.frames = 20;
         i.duration = 2000;
       }),
       true},
      {"zero duration has no rate", fps, base,
       with([](Item& i) {
         // Without a duration there is no rate to compare, so the rule does not hold.
         i.frames = 0;
         i.duration = 0;
       }),
       false},
      {"rates 0.01 apart", fps, base,
       with([](Item& i) {
         // 1001 frames in 100 seconds is 10.01 per second against 10, which is still close enough.
         i.frames = 1001;
         i.duration = 100000;
       }),
       true},
      {"rates exactly 0.01 apart", fps,
       [&] {
         // The left item is changed too, to get rates of 0.01 and 0.02: the bound of 0.01 is
         // inclusive.
         Item i = base;
         i.frames = 1;
         i.duration = 100000;
         return i;
       }(),
       with([](Item& i) {
         i.frames = 2;
         i.duration = 100000;
       }),
       true},
      {"rates 0.02 apart", fps, base,
       with([](Item& i) {
         // 10.02 against 10 is twice the allowed difference.
         i.frames = 1002;
         i.duration = 100000;
       }),
       false},
      {"same path", Rules{}, base, with([&](Item& i) { i.path = base.path; }), false},
      {"same id", Rules{}, base, with([](Item& i) { i.id = "1"; }), false},
      {"all rules off", Rules{false, false, false, false, false, false, false}, base, with([](Item&) {}), false},
      {"absent is not equal to absent", only(&Rules::same_frames),
       [&] {
         // Both frame counts are missing. A rule needs a value on both sides, so two absent ones
         // are no match.
         Item i = base;
         i.frames.reset();
         return i;
       }(),
       with([](Item& i) { i.frames.reset(); }), false},
      {"similar names", only(&Rules::similar_file_name), item("1", "Funny Cat (copy 2).gif"),
       item("2", "funny_cat-1.GIF"), true},
      {"empty keys", only(&Rules::similar_file_name), item("1", "copy.gif"), item("2", "2024.gif"), false},
  };
  for (const auto& c : cases) {
    // Two items give one group or none. The call also checks the pair against the reference.
    const Groups groups = group_ids({c.a, c.b}, c.rules);
    EXPECT_EQ(groups.size(), c.grouped ? 1u : 0u) << c.what;
  }
}

TEST(DuplicateFinder, ChainsFormOneGroup) {
  // A-B and B-C hold, A-C does not, by frame rate and by name.
  Rules fps = only(&Rules::same_fps);
  std::vector<Item> by_rate = {item("a", "a.gif"), item("b", "b.gif"), item("c", "c.gif")};
  by_rate[0].frames = 1000, by_rate[0].duration = 100000;  // 10.000
  by_rate[1].frames = 1001, by_rate[1].duration = 100000;  // 10.010
  by_rate[2].frames = 1002, by_rate[2].duration = 100000;  // 10.020
  EXPECT_EQ(group_ids(by_rate, fps), (Groups{{"a", "b", "c"}}));

  Rules name = only(&Rules::similar_file_name);
  // Neighbours differ in one of five letters, a similarity of 0.8; the outer two differ in two,
  // 0.6. The middle name alone holds the group together.
  std::vector<Item> by_name = {item("a", "abcde.gif"), item("b", "abcdx.gif"), item("c", "abxdx.gif")};
  EXPECT_EQ(group_ids(by_name, name), (Groups{{"a", "b", "c"}}));
}

// Items sharing a path or an id are no duplicates of each other, but each can be one of a third
// item, and then all three land in one group.
TEST(DuplicateFinder, SharedPathOrIdJoinsOnlyThroughAThirdItem) {
  Item x = item("1", "clip.gif"), y = item("2", "clip.gif"), z = item("3", "other.gif");
  y.path = x.path;
  EXPECT_EQ(group_ids({x, y}, Rules{}), Groups{});
  // Equal names and paths tie in member order; the walk order decides.
  EXPECT_EQ(group_ids({x, y, z}, Rules{}), (Groups{{"1", "2", "3"}}));
  // With z in front the tied pair comes out as 2 before 1. Breaking the tie by index would give 1
  // before 2, so the order of the walk has to be kept.
  EXPECT_EQ(group_ids({z, x, y}, Rules{}), (Groups{{"2", "1", "3"}}));
  Item w = item("1", "w.gif");
  EXPECT_EQ(group_ids({x, w}, Rules{}), Groups{});
  // The id "1" appears twice in one group, so members have to be told apart by index and not by
  // id.
  EXPECT_EQ(group_ids({x, w, z}, Rules{}), (Groups{{"1", "3", "1"}}));
}

TEST(DuplicateFinder, MemberAndGroupOrder) {
  // The lower-cased names put "a.gif" first and leave the other two equal; then "C:\a" sorts
  // before "C:\x", so item 2 precedes item 1.
  Item lower = item("1", "b.gif"), upper = item("2", "B.gif"), first = item("3", "a.gif");
  lower.path = "C:\\x\\b.gif";
  upper.path = "C:\\a\\B.gif";
  first.path = "C:\\z\\a.gif";
  // By lower-cased name, then by path as it stands.
  EXPECT_EQ(group_ids({lower, upper, first}, Rules{}), (Groups{{"3", "2", "1"}}));

  Item l1 = item("f0000000-0000-4000-8000-000000000001", "x.gif");
  Item l2 = item("f0000000-0000-4000-8000-000000000002", "y.gif");
  Item d1 = item("10000000-0000-4000-8000-000000000001", "x.gif");
  Item d2 = item("a0000000-0000-4000-8000-000000000002", "y.gif");
  // The size separates the two pairs. The second pair comes later in the input but its group is
  // listed first, because its id begins with 1 and the other with f.
  d1.size = d2.size = 7;
  EXPECT_EQ(group_ids({l1, l2, d1, d2}, Rules{}), (Groups{{d1.id, d2.id}, {l1.id, l2.id}}));
}

// Small libraries with few distinct values, so that most rules hold for
// many pairs and ids and paths repeat.
std::vector<Item> random_library(std::mt19937& rng, std::size_t n) {
  static const std::vector<std::string> names = {
      "IMG_0001.gif", "img_0002.GIF", "kitten.gif", "sitten.gif", "sittin.gif", "abcde.gif", "abcdx.gif",
      "abcxy.gif",    "copy.gif",     ".gif",       "Funny Cat (copy 2).gif", "funny_cat-1.gif",
      "ΟΔΟΣ.gif",     "οδος 2.webp",  "b.gif",      "B.gif",  "cat copy2.gif", "catcopy.gif"};
  static const std::vector<std::string> types = {"gif", "GIF", "webp", "gif "};
  // Frames and duration are drawn together to get rates that are equal, near or missing. 10 frames
  // in 999 ms is about 10.01001 per second, just too far from 10, while 0 and 0.01 are close
  // enough.
  static const std::vector<std::pair<uint32_t, uint32_t>> rates = {
      {10, 1000}, {20, 2000}, {1001, 100000}, {1002, 100000}, {0, 0}, {5, 0}, {3, 1000}, {10, 999},
      {1, 100000}, {2, 100000}, {0, 1000}};
  auto pick = [&](std::size_t k) { return static_cast<std::size_t>(rng() % k); };
  // Leaves the value out in the given number of cases out of ten.
  auto maybe = [&](uint32_t v, int missing_in_10) -> std::optional<uint32_t> {
    if (static_cast<int>(rng() % 10) < missing_in_10) return std::nullopt;
    return v;
  };
  std::vector<Item> lib(n);
  for (auto& it : lib) {
    // Only n + 2 ids exist for n items, so repeats are common. A quarter of the paths below
    // likewise come from just three.
    it.id = "id-" + std::to_string(pick(n + 2));
    it.name = names[pick(names.size())];
    it.path = pick(4) == 0 ? "/same/" + std::to_string(pick(3)) : "/lib/" + std::to_string(pick(1000)) + "/" + it.name;
    it.type = types[pick(types.size())];
    it.size = static_cast<int64_t>(pick(3));
    it.width = maybe(static_cast<uint32_t>(pick(2)), 1);
    it.height = maybe(static_cast<uint32_t>(pick(2)), 1);
    const auto [frames, duration] = rates[pick(rates.size())];
    it.frames = maybe(frames, 2);
    it.duration = maybe(duration, 2);
  }
  return lib;
}

// Each bit switches one rule, in the order they are declared, so 0 to 127 covers every combination
// of the seven.
Rules rules_from_bits(unsigned bits) {
  return Rules{(bits & 1) != 0,  (bits & 2) != 0,  (bits & 4) != 0, (bits & 8) != 0,
               (bits & 16) != 0, (bits & 32) != 0, (bits & 64) != 0};
}

// The bits only label a failure; the rules are what counts. A failed ASSERT leaves this function
// alone, so the caller's loop goes on to its next library or rule set.
void expect_same_as_reference(const std::vector<Item>& lib, const Rules& rules, unsigned bits) {
  const auto facts = facts_of(lib);
  const auto fast = find_duplicate_index_groups(facts, rules);
  const auto slow = reference::find_groups(facts, rules);
  ASSERT_EQ(fast.size(), slow.size()) << "rules " << bits << ", " << lib.size() << " items";
  for (std::size_t g = 0; g < fast.size(); ++g) {
    ASSERT_EQ(fast[g].id, slow[g].id) << "rules " << bits;
    ASSERT_EQ(fast[g].members, slow[g].members) << "rules " << bits;
  }
}

TEST(DuplicateFinder, AgreesWithPairwiseDefinitionOnRandomLibraries) {
  std::mt19937 rng(20240611);
  for (int library = 0; library < 300; ++library) {
    // Sizes run from 0 to 15, so the empty library and the single item are covered as well.
    const auto lib = random_library(rng, static_cast<std::size_t>(rng() % 16));
    for (unsigned bits = 0; bits < 128; ++bits) expect_same_as_reference(lib, rules_from_bits(bits), bits);
  }
}

// Names made by editing a few seed names: keys of many lengths, most of
// them distinct, near and just past the similarity bound, with separators,
// copy suffixes, numbers and letters outside ASCII around them.
std::vector<Item> random_named_library(std::mt19937& rng, std::size_t n) {
  // Names are edited by whole pieces rather than bytes, so an edit never cuts a letter outside
  // ASCII in half.
  static const std::vector<std::string> pieces = {"a", "b", "c", "é", "ß", "Ω", "x", "1"};
  static const std::vector<std::string> tails = {"", " copy", "-2", " (copy 3)", "_duplicate", " 2024", ".old"};
  auto pick = [&](std::size_t k) { return static_cast<std::size_t>(rng() % k); };
  std::vector<std::vector<std::string>> seeds(4);
  for (auto& seed : seeds)
    for (std::size_t len = 1 + pick(22); len > 0; --len) seed.push_back(pieces[pick(pieces.size())]);
  std::vector<Item> lib(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<std::string> w = seeds[pick(seeds.size())];
    for (std::size_t e = pick(5); e > 0; --e) {
      const std::size_t at = pick(w.size() + 1);
      switch (pick(3)) {
        case 0: w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), pieces[pick(pieces.size())]); break;
        case 1: if (at < w.size()) w.erase(w.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: if (at < w.size()) w[at] = pieces[pick(pieces.size())];
      }
    }
    std::string name;
    // An underscore before a piece or a capital A changes the name but usually not its key; before
    // a final "1", though, the underscore makes it a number word that the key drops.
    for (const auto& p : w) name += (pick(6) == 0 ? "_" : "") + (pick(4) == 0 && p == "a" ? std::string("A") : p);
    name += tails[pick(tails.size())] + (pick(2) ? ".gif" : ".webp");
    // Ids come from four times as many values as there are items, so a few repeat, and about a
    // tenth of the items share one path. This mixes the excluded pairs in with the similar names.
    lib[k] = item("id-" + std::to_string(pick(n * 4)), name);
    if (pick(10) == 0) lib[k].path = "/same";
  }
  return lib;
}

TEST(DuplicateFinder, SimilarNamesAloneAgreeWithPairwiseDefinitionOnRandomNames) {
  std::mt19937 rng(4242);
  const Rules name = only(&Rules::similar_file_name);
  for (int library = 0; library < 60; ++library) {
    const auto lib = random_named_library(rng, 20 + static_cast<std::size_t>(rng() % 200));
    expect_same_as_reference(lib, name, 1);
  }
}

// Hundreds of groups are put in member order in parts on several threads;
// names equal but for case leave the order to the paths.
TEST(DuplicateFinder, ManyGroupsInMemberAndGroupOrder) {
  static const std::vector<std::string> names = {"b.gif", "B.gif", "a copy.gif", "A.GIF", "c-1.gif", "c.gif"};
  std::mt19937 rng(6502);
  std::vector<Item> lib;
  for (std::size_t k = 0; k < 1200; ++k) {
    Item it = item("id-" + std::to_string(rng() % 100000), names[rng() % names.size()]);
    it.path = "/lib/" + std::to_string(rng() % 50) + "/" + it.name;
    // 1200 items over 500 sizes average 2.4 per size, which makes many small groups.
    it.size = static_cast<int64_t>(rng() % 500);
    lib.push_back(std::move(it));
  }
  Rules sizes = only(&Rules::same_file_size);
  expect_same_as_reference(lib, sizes, 0);
  // With names added, items of one size split further by their keys a, b and c.
  sizes.similar_file_name = true;
  expect_same_as_reference(lib, sizes, 1);
  // Makes sure the data still yields hundreds of groups under the stricter rules.
  EXPECT_GT(find_duplicate_index_groups(facts_of(lib), sizes).size(), 200u);
}

TEST(DuplicateFinder, AgreesWithPairwiseDefinitionOnLargerLibraries) {
  std::mt19937 rng(99);
  for (int library = 0; library < 6; ++library) {
    // 150 to 249 items with the same few values give much larger groups and longer chains than the
    // small libraries do.
    const auto lib = random_library(rng, 150 + static_cast<std::size_t>(rng() % 100));
    for (unsigned bits = 0; bits < 128; ++bits) expect_same_as_reference(lib, rules_from_bits(bits), bits);
  }
}

}  // namespace
}  // namespace lk::duplicate
