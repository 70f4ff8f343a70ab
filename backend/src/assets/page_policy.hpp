#pragma once
// The content-security policy each page is served with. The front-end build
// writes the policies (with the hashes of each page's own inline scripts and
// styles) to one file of the table; a page it does not name gets the strict
// policy below, which allows nothing inline.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.hpp"

namespace lk::assets {

inline constexpr std::string_view kPolicyFile = "/content-security-policy.json";
inline constexpr std::string_view kStrictPagePolicy =
    "default-src 'self' loopkeep://localhost; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

class PagePolicies {
 public:
  // Reads the table's policy file; a missing or damaged one leaves every
  // page with the strict policy.
  explicit PagePolicies(const AssetTable& table);
  // The policy of the page served under this table key ("/index.html").
  const std::string& for_page(std::string_view key) const;

 private:
  std::vector<std::pair<std::string, std::string>> by_page_;
  std::string strict_{kStrictPagePolicy};
};

}  // namespace lk::assets
