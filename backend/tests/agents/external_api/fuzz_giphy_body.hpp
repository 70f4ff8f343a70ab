#pragma once
// What the GIPHY answer fuzzer does with one input; the fixture test replays
// saved inputs through the same function. A refused body is fine; crashes,
// sanitizer reports, and a page whose reply does not read back as the same
// items are not.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "agents/external_api/giphy/giphy_mapping.hpp"
#include "agents/external_api/giphy/giphy_records.hpp"
#include "agents/external_api/records.hpp"

namespace giphy_fuzz {

[[noreturn]] inline void mismatch(const char* what) {
  std::fprintf(stderr, "GIPHY fuzz mismatch: %s\n", what);
  std::abort();
}

inline void check_reply(const std::vector<lk::store::ExternalGifItem>& items) {
  lk::external::ExternalSearchResult page{items, "q", "giphy", 1u, "2"};
  const std::string reply = lk::external::external_search_result_response(page);
  try {
    const lk::json::Value v = lk::json::parse(reply);
    const lk::json::Value* list = v.find("items");
    if (!list || !list->is_array() || list->as_array().size() != items.size()) mismatch("item count");
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (lk::json::from_value<lk::store::ExternalGifItem>(list->as_array()[i]) != items[i]) mismatch("item");
    }
  } catch (const lk::json::Error& e) {
    std::fprintf(stderr, "%s\n", e.message().c_str());
    mismatch("the reply does not read back");
  }
}

inline void fuzz_one(std::string_view body) {
  constexpr std::string_view web = "https://giphy.example";
  if (auto list = lk::external::parse_giphy_search_response(body)) {
    const std::size_t n = list->data.size();
    auto items = lk::external::map_giphy_gif(std::move(list->data), web);
    if (items.size() != n) mismatch("mapping dropped items");
    check_reply(items);
  }
  if (auto one = lk::external::parse_giphy_by_id_response(body)) {
    check_reply({lk::external::pick_giphy_renditions(std::move(one->data), "giphy", web)});
  }
  (void)lk::external::parse_u32_decimal(body.substr(0, 24));
}

}  // namespace giphy_fuzz
