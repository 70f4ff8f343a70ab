#pragma once
// The options of the derived-data reindexing command: which derived data to
// rebuild. Both flags must be given.
#include "record/json.hpp"

namespace lk::store {

struct ReindexDerivedDataOptions {
  bool preview_images = false;
  bool sticker_suggestions = false;

  friend bool operator==(const ReindexDerivedDataOptions&, const ReindexDerivedDataOptions&) = default;
};

const lk::json::Record<ReindexDerivedDataOptions>& json_record(const ReindexDerivedDataOptions*);

}  // namespace lk::store
