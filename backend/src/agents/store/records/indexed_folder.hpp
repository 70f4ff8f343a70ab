#pragma once
// One folder the user added to the library.
#include <optional>
#include <string>

#include "record/json.hpp"

namespace lk::store {

struct IndexedFolder {
  lk::json::Uuid id;
  std::string path;  // kept exactly as given
  lk::json::DateTime date_added;
  std::optional<lk::json::DateTime> last_scan;  // written as null when none
  std::optional<std::string> error;             // written as null when none
  std::optional<std::string> display_name;      // left out when none

  friend bool operator==(const IndexedFolder&, const IndexedFolder&) = default;
};

const lk::json::Record<IndexedFolder>& json_record(const IndexedFolder*);

}  // namespace lk::store
