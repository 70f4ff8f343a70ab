#pragma once
// The six closed enumerations of the library model. Each is written as its
// member name (FilterMode Tag/Folder as {"Tag": "text"}) and read from the
// name or from a one-member object, through lk::json::Codec.

#include <cstdint>
#include <string>
#include <string_view>

#include "record/codec.hpp"

namespace lk::store {

enum class SearchSortOption : std::uint8_t { DateAddedDescending = 0, NameAscending = 1, UsageCountDescending = 2 };
enum class TagSortOption : std::uint8_t { Recent = 0, Name = 1, MostUsed = 2 };  // "recent", "name", "most-used"
enum class EmojiSkinTone : std::uint8_t { Light = 0, MediumLight = 1, Medium = 2, MediumDark = 3, Dark = 4 };
enum class UpdateMode : std::uint8_t { Automatic = 0, Manual = 1 };
enum class Version : std::uint8_t { V1 = 1, V2 = 2 };

struct FilterMode {
  enum class Kind : std::uint8_t { All = 0, Recent = 1, Favorites = 2, Hidden = 3, Tag = 4, Folder = 5, Stickers = 6 };
  Kind kind = Kind::All;
  std::string text;  // the tag of Tag, the folder path of Folder; empty otherwise

  static FilterMode tag(std::string t) { return {Kind::Tag, std::move(t)}; }
  static FilterMode folder(std::string p) { return {Kind::Folder, std::move(p)}; }
  bool carries_text() const noexcept { return kind == Kind::Tag || kind == Kind::Folder; }
  friend bool operator==(const FilterMode&, const FilterMode&) = default;
};

// The member's JSON name.
std::string_view name(SearchSortOption v);
std::string_view name(TagSortOption v);
std::string_view name(EmojiSkinTone v);
std::string_view name(UpdateMode v);
std::string_view name(Version v);
std::string_view name(FilterMode::Kind v);

}  // namespace lk::store

namespace lk::json {

#define LK_STORE_ENUM_CODEC(T)                          \
  template <>                                           \
  struct Codec<T> {                                     \
    static std::string_view expected();                 \
    static void read(TextReader& r, T& out);            \
    static void read(const Value& v, T& out);           \
    static void write(Writer& w, const T& v);           \
  };

LK_STORE_ENUM_CODEC(lk::store::SearchSortOption)
LK_STORE_ENUM_CODEC(lk::store::TagSortOption)
LK_STORE_ENUM_CODEC(lk::store::EmojiSkinTone)
LK_STORE_ENUM_CODEC(lk::store::UpdateMode)
LK_STORE_ENUM_CODEC(lk::store::Version)
LK_STORE_ENUM_CODEC(lk::store::FilterMode)

#undef LK_STORE_ENUM_CODEC

}  // namespace lk::json
