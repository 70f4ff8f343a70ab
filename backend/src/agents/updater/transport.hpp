#pragma once
// The one thing the updater needs of the network: a GET with headers and
// limits. The program's HTTP layer implements it; tests give a fake.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace lk::updater {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Limits {
  std::chrono::milliseconds connect_timeout{30'000};
  // No byte received for this long fails the request (or the body).
  std::chrono::milliseconds stall_timeout{60'000};
  // A body longer than this stops being read (body_over_limit); 0: no cap.
  std::uint64_t max_body_bytes = 0;
};

struct TransportRequest {
  std::string url;
  Headers headers;
  Limits limits;
};

struct TransportResponse {
  int status = 0;
  // The code, a blank and its standard reason phrase ("404 Not Found"), or
  // the code and "<unknown status code>".
  std::string status_text;
  // Read only when the status is from 200 to 299; empty otherwise.
  std::string body;
  // Reading the body failed part-way (the HTTP layer's text); `body` is then
  // incomplete.
  std::optional<std::string> body_error;
  // The body went past limits.max_body_bytes; reading stopped there.
  bool body_over_limit = false;
};

class UpdateTransport {
 public:
  virtual ~UpdateTransport() = default;
  // One GET. A failure is a request that got no answer (no connection, TLS,
  // a refused address, a time-out before the status), with the HTTP layer's
  // text, as in "error sending request for url (…)".
  virtual Result<TransportResponse> get(const TransportRequest& request) = 0;
};

// A transport for a build without network access for the updater: every
// request fails with "error sending request for url (…)" and the reason.
std::shared_ptr<UpdateTransport> unavailable_transport();

}  // namespace lk::updater
