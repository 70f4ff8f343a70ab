#pragma once
// The seven flags of the duplicate finder, stored inside the settings; the
// defaults are those of a new library.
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

  // Whether any rule is enabled; with none the finder finds nothing.
  bool any() const {
    return similar_file_name || same_frames || same_fps || same_dimensions || same_length || same_file_size ||
           same_file_type;
  }
  friend bool operator==(const DuplicateRules&, const DuplicateRules&) = default;
};

const lk::json::Record<DuplicateRules>& json_record(const DuplicateRules*);

}  // namespace lk::store
