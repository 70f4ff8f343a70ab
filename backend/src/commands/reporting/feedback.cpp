/*
 * Turns a feedback request into a JSON body and posts it to the configured service.
 * feedback_body_for trims and checks the fields and gathers system lines only for a bug report
 * that asks for them; send_feedback_message then checks the service settings, sends one request
 * and judges it by status alone. Errors travel back as text, and those from sending share one
 * prefix. The service settings should come from FeedbackService::from_config, since that is where
 * the token is made known to the log's redaction.
 */
#include "commands/reporting/feedback.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/app_identity.hpp"
#include "base/log.hpp"
#include "base/version.hpp"
#include "config/config.hpp"
#include "text/text.hpp"

namespace lk::commands::reporting {
namespace {

constexpr std::string_view kFailed = "Failed to submit message: ";

// The view points into the process environment and is not a copy, so it must be used before that
// variable is changed.
std::optional<std::string_view> utf8_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string_view(v);
}

std::optional<std::string> system_host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and its last byte is held back from the call, so the name is
  // terminated even if it was cut short.
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  std::string name(buf);
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

lk::Status failed(std::string_view why) { return lk::fail(std::string(kFailed) + std::string(why)); }

}  // namespace

std::string_view canonical_text(FeedbackMessageType type) {
  switch (type) {
    case FeedbackMessageType::BugReport: return "Bug Report";
    case FeedbackMessageType::FeatureRequest: return "Feature Request";
    case FeedbackMessageType::Support: return "Support";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new one is not handled.
  return {};
}

lk::Result<FeedbackMessageType> parse_feedback_message_type(std::string_view text) {
  const std::string_view t = text::trim(text);
  // Only the outer blanks are forgiven: " Support " is accepted, "support" is refused. A new type
  // must be added to this list and to the error text below as well as to canonical_text.
  for (auto type : {FeedbackMessageType::BugReport, FeedbackMessageType::FeatureRequest, FeedbackMessageType::Support}) {
    if (t == canonical_text(type)) return lk::Result<FeedbackMessageType>::success(type);
  }
  return lk::fail("Message type must be one of: Bug Report, Feature Request, Support");
}

const lk::json::Record<FeedbackMessageBody>& json_record(const FeedbackMessageBody*) {
  using R = FeedbackMessageBody;
  static const lk::json::Record<R> r = std::move(lk::json::Record<R>("FeedbackMessageBody")
                                                     .required("WayOfContact", &R::WayOfContact)
                                                     .required("MessageType", &R::MessageType)
                                                     .required("Message", &R::Message)
                                                     .optional("SystemInfo", &R::SystemInfo));
  return r;
}

std::string device_name_from(std::optional<std::string_view> computername, std::optional<std::string_view> hostname,
                             std::optional<std::string_view> system_host_name) {
  // Presence decides here and blankness only afterwards: a COMPUTERNAME of two spaces with
  // HOSTNAME "box" gives "Unknown Device", not "box".
  std::optional<std::string_view> candidate = computername ? computername : hostname ? hostname : system_host_name;
  if (candidate && !text::is_blank(*candidate)) return std::string(*candidate);
  return "Unknown Device";
}

std::string device_name() {
  const auto computername = utf8_env("COMPUTERNAME");
  const auto hostname = utf8_env("HOSTNAME");
  // Linux shells keep HOSTNAME to themselves, so the system's own name is
  // the usual source.
  std::optional<std::string> system;
  // The system is asked only when neither variable is usable. The string stays in this scope
  // because device_name_from receives just a view of it and returns a copy.
  if (!computername && !hostname) system = system_host_name();
  return device_name_from(computername, hostname, system ? std::optional<std::string_view>(*system) : std::nullopt);
}

std::vector<std::string> feedback_system_info() {
  return {std::string("OS: ") + app_identity::kPlatform, std::string("App: Loop Keep ") + version::kText,
          "Device: " + device_name()};
}

FeedbackMessageBody build_feedback_body(std::string way_of_contact, FeedbackMessageType type, std::string message,
                                        bool include_system_info, std::vector<std::string> lines) {
  FeedbackMessageBody body;
  body.WayOfContact = std::move(way_of_contact);
  body.MessageType = std::string(canonical_text(type));
  body.Message = std::move(message);
  // The type is tested here too, so lines passed with another type are dropped and SystemInfo
  // stays unset.
  if (include_system_info && type == FeedbackMessageType::BugReport) body.SystemInfo = std::move(lines);
  return body;
}

std::string write_feedback_body_json(const FeedbackMessageBody& body) { return lk::json::to_compact(body); }

lk::Result<FeedbackMessageBody> feedback_body_for(const store::SubmitFeedbackRequest& request,
                                                  const std::function<std::vector<std::string>()>& system_info) {
  const std::string_view way = text::trim(request.way_of_contact);
  if (way.empty()) return lk::fail("Way of contact is required");
  const std::string_view message = text::trim(request.message);
  if (message.empty()) return lk::fail("Message is required");
  LK_TRY_ASSIGN(type, parse_feedback_message_type(request.message_type));
  // An absent flag counts as no. The same value decides below whether system_info is called at
  // all, so other messages never look up the device name.
  const bool include = request.include_system_info.value_or(false) && type == FeedbackMessageType::BugReport;
  return lk::Result<FeedbackMessageBody>::success(build_feedback_body(
      std::string(way), type, std::string(message), include, include ? system_info() : std::vector<std::string>{}));
}

FeedbackService FeedbackService::from_config() {
  FeedbackService s;
  s.address = config::value(config::Key::FeedbackEndpoint);
  s.token = config::value(config::Key::FeedbackToken);
  // Registered before the token is used in a request, so that redact can strike it from later
  // error texts.
  lk::log::add_secret(s.token);
  s.extra_ca_file = std::string(text::trim(config::value(config::Key::ExtraCaFile)));
  return s;
}

lk::Status send_feedback_message(const FeedbackService& service, const FeedbackMessageBody& body) {
  // Trailing slashes go so that the join below yields just one: "base//" becomes "base/message".
  // An address made only of slashes ends up empty and is refused.
  std::string_view base = text::trim(service.address);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.empty()) return failed("no feedback service address is configured");
  // Both settings are checked before a client is made, so an unconfigured service fails without
  // network traffic.
  if (text::is_blank(service.token)) return failed("no feedback service access token is configured");

  http::ClientOptions options;
  options.extra_ca_file = service.extra_ca_file;
  const http::Client client(std::move(options));  // one per message, released with the call
  http::Request req;
  req.method = "POST";
  req.url = std::string(base) + "/message";
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + service.token}};
  req.total_timeout = service.timeout;
  req.redirects = http::Redirects::none();
  req.body_plan.read = false;  // the reply's body is never looked at
  req.body = write_feedback_body_json(body);

  auto reply = client.send(req);
  // No reply arrived at all; the transport's error text is redacted before it gets the prefix.
  if (!reply) return failed(lk::log::redact(reply.error()));
  // With the body unread, the status is all there is to report.
  if (!reply->success()) return failed("HTTP " + http::status_text(reply->status));
  return lk::Status::success();
}

}  // namespace lk::commands::reporting
