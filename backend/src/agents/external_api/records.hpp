#pragma once
// The records the provider commands reply with: one page of a provider's
// results and one provider's status; and the progress of a download. Written only, compact, every field
// every time (an unset one as null).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/store/records/external_gif_item.hpp"
#include "record/json.hpp"

namespace lk::external {

struct ExternalSearchResult {
  std::vector<store::ExternalGifItem> items;
  std::string query;
  std::string provider;
  std::optional<std::uint32_t> total_count;
  std::optional<std::string> next_page_token;

  friend bool operator==(const ExternalSearchResult&, const ExternalSearchResult&) = default;
};

struct ExternalProviderStatus {
  std::string name;
  bool configured = false;
  bool requires_auth = false;

  friend bool operator==(const ExternalProviderStatus&, const ExternalProviderStatus&) = default;
};

// The payload of "external_download_progress": one item's download, by its
// key ("<provider>:<external id>"), the bytes so far and the length its
// answer states (null when it states none).
struct DownloadProgress {
  std::string key;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;

  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

const lk::json::Record<ExternalSearchResult>& json_record(const ExternalSearchResult*);
const lk::json::Record<DownloadProgress>& json_record(const DownloadProgress*);
const lk::json::Record<ExternalProviderStatus>& json_record(const ExternalProviderStatus*);

void serialize_external_search_result(const ExternalSearchResult& page, std::string& out);
void serialize_external_provider_status(const ExternalProviderStatus& status, std::string& out);

// The reply body of a command that answers with one page.
std::string external_search_result_response(ExternalSearchResult page);

}  // namespace lk::external
