/*
 * Registers the version, architecture, analytics and feedback commands and holds their handlers.
 * Each handler gathers what it needs during the call and turns the outcome into a Reply; feedback
 * is the one that can answer with an error of its own, from checking the request or from sending
 * it.
 */
#include "commands/reporting/reporting_commands.hpp"

#include "agents/store/records/submit_feedback_request.hpp"
#include "base/app_identity.hpp"
#include "base/log.hpp"
#include "base/version.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/reporting/feedback.hpp"

namespace lk::commands {
namespace {

Reply get_current_version(Call&) { return Reply::of(std::string(version::kText)); }

Reply get_current_architecture(Call&) { return Reply::of(std::string(app_identity::kArchitecture)); }

Reply submit_feedback_message(Call& c) {
  const auto request = c.arg<store::SubmitFeedbackRequest>("payload");
  // The request is checked before the service settings are read, so a faulty one is answered
  // without touching configuration or network.
  auto body = reporting::feedback_body_for(request);
  if (!body) return Reply::error(std::move(body).error());
  const auto service = reporting::FeedbackService::from_config();
  if (auto sent = reporting::send_feedback_message(service, *body); !sent) {
    // Redacts the finished text once more, which also covers the failures that
    // send_feedback_message returns without redacting.
    return Reply::error(lk::log::redact(sent.error()));
  }
  return Reply::null();
}

}  // namespace

namespace reporting {
// The sources, their salt included, are fixed at registration, while the id files and the
// environment's salt are still read on each call.
void register_analytics_command(Dispatcher& d, DeviceIdSources sources) {
  d.add("get_analytics_context", Mode::Async, [sources = std::move(sources)](Call&) {
    return Reply::json(write_analytics_context_json(build_analytics_context(sources)));
  });
}
}  // namespace reporting

void register_reporting_commands(Dispatcher& d) {
  d.add("get_current_version", Mode::Async, get_current_version);
  d.add("get_current_architecture", Mode::Async, get_current_architecture);
  // The configured salt is read per call, like everything else of the context.
  d.add("get_analytics_context", Mode::Async, [](Call&) {
    return Reply::json(
        reporting::write_analytics_context_json(reporting::build_analytics_context(reporting::DeviceIdSources::system())));
  });
  d.add("submit_feedback_message", Mode::Async, submit_feedback_message);
}

}  // namespace lk::commands
