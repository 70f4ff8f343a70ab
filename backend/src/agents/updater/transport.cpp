/*
 * Supplies a transport that sends nothing and answers get with a failure naming the requested URL,
 * so callers handle it like a failed request.
 */
#include "agents/updater/transport.hpp"

namespace lk::updater {
namespace {

class Unavailable final : public UpdateTransport {
 public:
  Result<TransportResponse> get(const TransportRequest& request) override {
    return fail("error sending request for url (" + request.url +
                "): this build has no network access for the updater");
  }
};

}  // namespace

std::shared_ptr<UpdateTransport> unavailable_transport() { return std::make_shared<Unavailable>(); }

}  // namespace lk::updater
