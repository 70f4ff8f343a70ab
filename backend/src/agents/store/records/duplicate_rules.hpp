#pragma once
// The seven flags of the duplicate finder, stored inside the settings.
#include "record/json.hpp"

namespace lk::store {

struct DuplicateRules {
  bool similar_file_name = false;
  bool same_frames = true;
  bool same_fps = false;
  bool same_dimensions = true;
  bool same_length = true;
  bool same_file_size = true;
  bool same_file_type = true;

  friend bool operator==(const DuplicateRules&, const DuplicateRules&) = default;
};

const lk::json::Record<DuplicateRules>& json_record(const DuplicateRules*);

}  // namespace lk::store
