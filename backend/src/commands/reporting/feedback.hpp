#pragma once
// Feedback messages to the maker's service: the request's checks, the body
// in its fixed member order, and the POST with the service's token. The
// token is a configuration value, registered as a log secret when read, and
// goes into the Authorization header and nowhere else.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/store/records/submit_feedback_request.hpp"
#include "base/result.hpp"
#include "platform/http/http_client.hpp"
#include "record/json.hpp"

namespace lk::commands::reporting {

enum class FeedbackMessageType { BugReport, FeatureRequest, Support };

// "Bug Report", "Feature Request", "Support": what the service receives.
std::string_view canonical_text(FeedbackMessageType type);
// The trimmed text compared exactly with the three canonical texts.
lk::Result<FeedbackMessageType> parse_feedback_message_type(std::string_view text);

// Member names as the service spells them.
struct FeedbackMessageBody {
  std::string WayOfContact;
  std::string MessageType;
  std::string Message;
  std::optional<std::vector<std::string>> SystemInfo;  // left out when unset
};
const lk::json::Record<FeedbackMessageBody>& json_record(const FeedbackMessageBody*);

// COMPUTERNAME, else HOSTNAME, else the system's host name (each only when
// present and UTF-8); the first of these that exists decides: it is the
// name, untrimmed, unless it is blank, which gives "Unknown Device".
std::string device_name_from(std::optional<std::string_view> computername, std::optional<std::string_view> hostname,
                             std::optional<std::string_view> system_host_name);
std::string device_name();

// "OS: linux", "App: Loop Keep <version>", "Device: <name>".
std::vector<std::string> feedback_system_info();

FeedbackMessageBody build_feedback_body(std::string way_of_contact, FeedbackMessageType type, std::string message,
                                        bool include_system_info, std::vector<std::string> lines);
std::string write_feedback_body_json(const FeedbackMessageBody& body);

// Checks the request (way of contact, then message, then type) and builds
// the body; the system lines are asked for only when they go in.
lk::Result<FeedbackMessageBody> feedback_body_for(
    const store::SubmitFeedbackRequest& request,
    const std::function<std::vector<std::string>()>& system_info = feedback_system_info);

struct FeedbackService {
  std::string address;  // base address; the request goes to address + "/message"
  std::string token;
  std::string extra_ca_file;
  http::Millis timeout{20'000};  // from connecting until the reply's head

  // The configured address and token (the token becomes a log secret).
  static FeedbackService from_config();
};

// Posts the body. Success is a 2xx status; otherwise the reply text
// ("Failed to submit message: HTTP 404 Not Found", "Failed to submit
// message: error sending request for url (…)"). Redirects are not
// followed: a 3xx is a failure, never a GET to somewhere else that reports
// success while the message is lost.
lk::Status send_feedback_message(const FeedbackService& service, const FeedbackMessageBody& body);

}  // namespace lk::commands::reporting
