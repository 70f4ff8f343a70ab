#include "agents/store/records/indexed_folder.hpp"

namespace lk::store {
using lk::json::InArray;
using lk::json::Record;
using lk::json::Unset;

const Record<IndexedFolder>& json_record(const IndexedFolder*) {
  using R = IndexedFolder;
  // last_scan and error have no default: in the array form their elements
  // must be given (null for none); only display_name may end the array.
  static const Record<R> r = std::move(Record<R>("IndexedFolder")
                                           .required("id", &R::id)
                                           .required("path", &R::path)
                                           .required("date_added", &R::date_added)
                                           .optional("last_scan", &R::last_scan, Unset::Null, InArray::Required)
                                           .optional("error", &R::error, Unset::Null, InArray::Required)
                                           .optional("display_name", &R::display_name));
  return r;
}

}  // namespace lk::store
