// Declarations of the small records that other parts of the program read
// with the library's record rules.
#include "agents/store/records/duplicate_rules.hpp"
#include "agents/store/records/external_gif_item.hpp"
#include "agents/store/records/reindex_derived_data_options.hpp"
#include "agents/store/records/submit_feedback_request.hpp"

namespace lk::store {
using lk::json::InArray;
using lk::json::Record;
using lk::json::Unset;

// The pointer argument only selects the overload and is never read, so callers can pass a typed
// null pointer, as the functions below do. The record is a function-local static: the first call
// builds it, even with several threads calling at once, and later calls return the same object.
const Record<DuplicateRules>& json_record(const DuplicateRules*) {
  using R = DuplicateRules;
  // Each rule may be missing from the input, so a text that names just some of them still reads.
  static const Record<R> r = std::move(Record<R>("DuplicateRules")
                                           .defaulted("similar_file_name", &R::similar_file_name)
                                           .defaulted("same_frames", &R::same_frames)
                                           .defaulted("same_fps", &R::same_fps)
                                           .defaulted("same_dimensions", &R::same_dimensions)
                                           .defaulted("same_length", &R::same_length)
                                           .defaulted("same_file_size", &R::same_file_size)
                                           .defaulted("same_file_type", &R::same_file_type));
  return r;
}

const Record<ReindexDerivedDataOptions>& json_record(const ReindexDerivedDataOptions*) {
  using R = ReindexDerivedDataOptions;
  static const Record<R> r = std::move(Record<R>("ReindexDerivedDataOptions")
                                           .required("preview_images", &R::preview_images)
                                           .required("sticker_suggestions", &R::sticker_suggestions));
  return r;
}

const Record<SubmitFeedbackRequest>& json_record(const SubmitFeedbackRequest*) {
  using R = SubmitFeedbackRequest;
  static const Record<R> r = std::move(
      Record<R>("SubmitFeedbackRequest")
          .required("way_of_contact", &R::way_of_contact)
          .required("message_type", &R::message_type)
          .required("message", &R::message)
          .optional("include_system_info", &R::include_system_info, Unset::Null, InArray::Required));
  return r;
}

const Record<ExternalGifItem>& json_record(const ExternalGifItem*) {
  using R = ExternalGifItem;
  // The chain's order fixes the field positions, from external_id at 0 to source_url at 8, and
  // with them the elements of the array form. There the optional fields still need an element,
  // null for none: a left-out width would shift tags away from position 7.
  static const Record<R> r =
      std::move(Record<R>("ExternalGifItem")
                    .required("external_id", &R::external_id)
                    .required("provider", &R::provider)
                    .required("title", &R::title)
                    .required("gif_url", &R::gif_url)
                    .optional("preview_url", &R::preview_url, Unset::Null, InArray::Required)
                    .optional("width", &R::width, Unset::Null, InArray::Required)
                    .optional("height", &R::height, Unset::Null, InArray::Required)
                    .required("tags", &R::tags)
                    .optional("source_url", &R::source_url, Unset::Null, InArray::Required));
  return r;
}

void serialize_external_gif_item(const ExternalGifItem& item, std::string& out) {
  lk::json::write_compact(out, item);
}

// from_value takes an object or an array, so the check comes first to hold this entry point to the
// object form.
ExternalGifItem deserialize_external_gif_item(const lk::json::Value& object) {
  if (!object.is_object()) lk::json::invalid_type(object, json_record(static_cast<const ExternalGifItem*>(nullptr)).expected());
  return lk::json::from_value<ExternalGifItem>(object);
}

// The counterpart for the array form, whose elements are matched by position.
ExternalGifItem deserialize_external_gif_item_seq(const lk::json::Value& array) {
  if (!array.is_array()) lk::json::invalid_type(array, json_record(static_cast<const ExternalGifItem*>(nullptr)).expected());
  return lk::json::from_value<ExternalGifItem>(array);
}

// Turns the record's negative answer for an unknown name into an empty optional: "tags" gives 7.
// Moving a field in the chain above changes these numbers.
std::optional<int> external_gif_item_field_id(std::string_view key) {
  int i = json_record(static_cast<const ExternalGifItem*>(nullptr)).field_index(key);
  if (i < 0) return std::nullopt;
  return i;
}

}  // namespace lk::store
