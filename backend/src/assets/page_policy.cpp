/*
 * Turns the table's policy file, a JSON object from page keys to policy texts, into a list that
 * for_page searches, with strict_ as the answer when nothing matches.
 */
#include "assets/page_policy.hpp"

#include <map>

#include "record/json.hpp"

namespace lk::assets {

PagePolicies::PagePolicies(const AssetTable& table) {
  auto bytes = table.get(kPolicyFile);
  if (!bytes) return;
  try {
    auto policies = json::from_text<std::map<std::string, std::string>>(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    for (auto& [page, policy] : policies) {
      // A policy carries no line breaks: a header value must not either.
      if (policy.find_first_of("\r\n") != std::string::npos) continue;
      by_page_.emplace_back(page, std::move(policy));
    }
  } catch (const json::Error&) {
    by_page_.clear();
  }
}

// Keys are compared exactly, leading slash included. The returned reference points into this
// object and must not outlive it.
const std::string& PagePolicies::for_page(std::string_view key) const {
  for (const auto& [page, policy] : by_page_)
    if (page == key) return policy;
  return strict_;
}

}  // namespace lk::assets
