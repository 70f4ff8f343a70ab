/*
 * Maps the library's enumerations to and from their JSON names. Each has a constexpr name table
 * whose positions stand for the member codes. UnitEnum pairs such a table with its prebuilt
 * variant list and converts between position and code, and the codecs at the end go through it.
 * FilterMode has codecs of its own, since two of its kinds carry a text.
 */
#include "agents/store/enums/enums.hpp"

#include <array>

#include "record/variant.hpp"

namespace lk::store {
namespace {

using lk::json::VariantName;

// The order here must follow the member codes in the header, because a name is found by position:
// NameAscending is 1, so it takes the second entry. A reordered row would silently change what is
// read and written.
constexpr std::array<VariantName, 3> kSort{{{"DateAddedDescending"}, {"NameAscending"}, {"UsageCountDescending"}}};
constexpr std::array<VariantName, 3> kTagSort{{{"recent"}, {"name"}, {"most-used"}}};
constexpr std::array<VariantName, 5> kSkin{{{"Light"}, {"MediumLight"}, {"Medium"}, {"MediumDark"}, {"Dark"}}};
constexpr std::array<VariantName, 2> kUpdate{{{"Automatic"}, {"Manual"}}};
constexpr std::array<VariantName, 2> kVersion{{{"V1"}, {"V2"}}};
// The entries marked true are Tag and Folder, the same kinds for which carries_text() holds. The
// two must change together, as the writer relies on carries_text() and the reader on this table.
constexpr std::array<VariantName, 7> kFilter{{{"All"},
                                               {"Recent"},
                                               {"Favorites"},
                                               {"Hidden"},
                                               {"Tag", true},
                                               {"Folder", true},
                                               {"Stickers"}}};

// Unit-only enumerations whose codes are their positions plus `first`.
template <class E, std::size_t N, int First = 0>
struct UnitEnum {
  const std::array<VariantName, N>& names;
  std::string list;

  // `v` must be a declared member, as the index is not checked. With First = 1, V2 (2) gives index
  // 1.
  std::string_view name(E v) const { return names[static_cast<std::size_t>(static_cast<int>(v) - First)].name; }
  E read(lk::json::TextReader& r) const {
    // read_variant needs a place for a variant's text; unit members have none, so it is dropped.
    std::string unused;
    return static_cast<E>(static_cast<int>(lk::json::read_variant(r, names, list, unused)) + First);
  }
  E read(const lk::json::Value& v) const {
    std::string unused;
    return static_cast<E>(static_cast<int>(lk::json::read_variant(v, names, list, unused)) + First);
  }
};

const UnitEnum<SearchSortOption, 3> kSortEnum{kSort, lk::json::variant_list(kSort)};
const UnitEnum<TagSortOption, 3> kTagSortEnum{kTagSort, lk::json::variant_list(kTagSort)};
const UnitEnum<EmojiSkinTone, 5> kSkinEnum{kSkin, lk::json::variant_list(kSkin)};
const UnitEnum<UpdateMode, 2> kUpdateEnum{kUpdate, lk::json::variant_list(kUpdate)};
// Version codes start at 1, hence First = 1. Without it V1 would be named "V2" and V2 would index
// past the table.
const UnitEnum<Version, 2, 1> kVersionEnum{kVersion, lk::json::variant_list(kVersion)};
const std::string kFilterList = lk::json::variant_list(kFilter);

}  // namespace

std::string_view name(SearchSortOption v) { return kSortEnum.name(v); }
std::string_view name(TagSortOption v) { return kTagSortEnum.name(v); }
std::string_view name(EmojiSkinTone v) { return kSkinEnum.name(v); }
std::string_view name(UpdateMode v) { return kUpdateEnum.name(v); }
std::string_view name(Version v) { return kVersionEnum.name(v); }
std::string_view name(FilterMode::Kind v) { return kFilter[static_cast<std::size_t>(v)].name; }

}  // namespace lk::store

namespace lk::json {

// `table` is pasted after lk::store::, so it is passed unqualified; the unnamed namespace's
// objects are still found that way within this file.
#define LK_UNIT_ENUM(T, table, expected_text)                                     \
  std::string_view Codec<T>::expected() { return expected_text; }                 \
  void Codec<T>::read(TextReader& r, T& out) { out = lk::store::table.read(r); }  \
  void Codec<T>::read(const Value& v, T& out) { out = lk::store::table.read(v); } \
  void Codec<T>::write(Writer& w, const T& v) { w.string(lk::store::name(v)); }

LK_UNIT_ENUM(lk::store::SearchSortOption, kSortEnum, "enum SearchSortOption")
LK_UNIT_ENUM(lk::store::TagSortOption, kTagSortEnum, "enum TagSortOption")
LK_UNIT_ENUM(lk::store::EmojiSkinTone, kSkinEnum, "enum EmojiSkinTone")
LK_UNIT_ENUM(lk::store::UpdateMode, kUpdateEnum, "enum UpdateMode")
LK_UNIT_ENUM(lk::store::Version, kVersionEnum, "enum Version")

#undef LK_UNIT_ENUM

std::string_view Codec<lk::store::FilterMode>::expected() { return "enum FilterMode"; }

void Codec<lk::store::FilterMode>::read(TextReader& r, lk::store::FilterMode& out) {
  std::string text;
  // The position is the Kind code itself, as Kind starts at 0. `out` is assigned only after
  // read_variant has returned, and its old text is replaced along with the kind.
  auto i = read_variant(r, lk::store::kFilter, lk::store::kFilterList, text);
  out.kind = static_cast<lk::store::FilterMode::Kind>(i);
  out.text = std::move(text);
}

void Codec<lk::store::FilterMode>::read(const Value& v, lk::store::FilterMode& out) {
  std::string text;
  auto i = read_variant(v, lk::store::kFilter, lk::store::kFilterList, text);
  out.kind = static_cast<lk::store::FilterMode::Kind>(i);
  out.text = std::move(text);
}

void Codec<lk::store::FilterMode>::write(Writer& w, const lk::store::FilterMode& v) {
  // A text left over in any other kind is not written.
  if (v.carries_text()) write_variant(w, lk::store::name(v.kind), v.text);
  else write_variant(w, lk::store::name(v.kind));
}

}  // namespace lk::json
