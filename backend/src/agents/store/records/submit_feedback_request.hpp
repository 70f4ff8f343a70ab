#pragma once
// The payload of a feedback message as the front end sends it.
#include <optional>
#include <string>

#include "record/json.hpp"

namespace lk::store {

struct SubmitFeedbackRequest {
  std::string way_of_contact;
  std::string message_type;
  std::string message;
  std::optional<bool> include_system_info;

  friend bool operator==(const SubmitFeedbackRequest&, const SubmitFeedbackRequest&) = default;
};

// In the array form all four elements must be given (null for no flag);
// written with null for an unset flag.
const lk::json::Record<SubmitFeedbackRequest>& json_record(const SubmitFeedbackRequest*);

}  // namespace lk::store
