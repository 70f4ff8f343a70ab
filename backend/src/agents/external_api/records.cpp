/*
 * Describes the provider commands' reply records to the JSON library and writes them as compact
 * JSON. The json_record overloads hold one field table for each struct, built on first use, and
 * the serialize functions hand a record to the library's writer. external_search_result_response
 * wraps that for a complete reply.
 */
#include "agents/external_api/records.hpp"

namespace lk::external {

using lk::json::Record;
using lk::json::Unset;

const Record<ExternalSearchResult>& json_record(const ExternalSearchResult*) {
  using R = ExternalSearchResult;
  // Unset::Null keeps the keys of unset values in the output. A null next_page_token tells the
  // reader that there is no further page to ask for.
  static const Record<R> r = std::move(Record<R>("ExternalSearchResult")
                                           .required("items", &R::items)
                                           .required("query", &R::query)
                                           .required("provider", &R::provider)
                                           .optional("total_count", &R::total_count, Unset::Null)
                                           .optional("next_page_token", &R::next_page_token, Unset::Null));
  return r;
}

const Record<DownloadProgress>& json_record(const DownloadProgress*) {
  using R = DownloadProgress;
  // An unset total is written as null and a known length of zero as 0, so the reader can tell an
  // unknown size from an empty download.
  static const Record<R> r = std::move(Record<R>("DownloadProgress")
                                           .required("key", &R::key)
                                           .required("received", &R::received)
                                           .optional("total", &R::total, Unset::Null));
  return r;
}

const Record<ExternalProviderStatus>& json_record(const ExternalProviderStatus*) {
  using R = ExternalProviderStatus;
  static const Record<R> r = std::move(Record<R>("ExternalProviderStatus")
                                           .required("name", &R::name)
                                           .required("configured", &R::configured)
                                           .required("requires_auth", &R::requires_auth));
  return r;
}

void serialize_external_search_result(const ExternalSearchResult& page, std::string& out) {
  lk::json::write_compact(out, page);
}

void serialize_external_provider_status(const ExternalProviderStatus& status, std::string& out) {
  lk::json::write_compact(out, status);
}

std::string external_search_result_response(ExternalSearchResult page) {
  // Starts from an empty string, so that the reply holds this page and nothing else.
  std::string out;
  serialize_external_search_result(page, out);
  return out;
}

}  // namespace lk::external
