// Feedback messages: the request's readers and checks through the command
// layer, the body byte for byte, the device name, and the POST against the
// scripted HTTPS server. Every reply and log line of this binary is
// watched: none may hold the test token.
#include "commands/reporting/feedback.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "base/log.hpp"
#include "base/version.hpp"
#include "commands/reporting/reporting_commands.hpp"
#include "fake_https_server.hpp"
#include "reporting_support.hpp"

using namespace lk::commands::reporting;
using lk::test::FakeHttpsServer;
using lk::test::ScriptedReply;
using reporting_test::ScopedEnv;
using namespace std::chrono_literals;

namespace {

// Shaped like the service's token: 64 ASCII letters and digits.
const std::string kToken = "u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8dKLzdocJ2isAjIhKtJ0RlgLKOmxgJ";

// Collects texts during the whole run and searches them once, after the last test. Log lines
// arrive through the sink, but replies only when a helper such as submit() or send() calls note(),
// so a test that uses c.call() directly has to note its reply itself.
class TokenWatch : public ::testing::Environment {
 public:
  // The lock keeps the list whole when log lines and replies arrive from different threads.
  static void note(const std::string& text) {
    std::lock_guard l(mutex());
    texts().push_back(text);
  }
  void SetUp() override {
    // A global environment is set up before the first test, so lines logged by any fixture are
    // caught as well.
    lk::log::set_sink([](lk::log::Stream, const std::string& line) { note(line); });
  }
  void TearDown() override {
    // The sink goes before the lock is taken: the mutex is not recursive, and a line logged on
    // this thread while it is held would block in note().
    lk::log::set_sink({});
    std::lock_guard l(mutex());
    for (const auto& t : texts()) EXPECT_EQ(t.find(kToken), std::string::npos) << "the token leaked into: " << t;
  }

 private:
  // The mutex and the list are local statics, built on first use, so they do not depend on the
  // order in which namespace-scope objects are initialized.
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }
};
// Registered while globals are initialized, because googletest wants its environments before
// RUN_ALL_TESTS. googletest owns the object and deletes it.
const auto* const kWatch = ::testing::AddGlobalTestEnvironment(new TokenWatch);

// Used in place of the real system info, so the expected bytes depend neither on the host's name
// nor on the program's version.
const std::vector<std::string> kLines = {"OS: linux", "App: Loop Keep 9.8.7", "Device: box"};

struct FeedbackCommands : ::testing::Test {
  // Declared before the commands and so destroyed after them: the variables are put back only once
  // the dispatcher and its worker threads are gone.
  ScopedEnv env;
  reporting_test::Commands c;

  void SetUp() override {
    // Starts without any feedback settings, so values from the shell running the tests can neither
    // change a result nor send a message to a real service.
    for (const char* v : {"LOOPKEEP_FEEDBACK_ENDPOINT", "LOOPKEEP_FEEDBACK_TOKEN", "LOOPKEEP_EXTRA_CA_FILE"})
      env.set(v, std::nullopt);
    // Registration comes before point_at() sets the variables, so these tests also need the
    // command to read its settings at each call.
    lk::commands::register_reporting_commands(c.d);
  }
  // Sets all three variables: without the address or the token nothing is sent, and the CA file
  // lets the client accept the scripted server's certificate.
  void point_at(const FakeHttpsServer& server) {
    env.set("LOOPKEEP_FEEDBACK_ENDPOINT", server.base_url());
    env.set("LOOPKEEP_FEEDBACK_TOKEN", kToken);
    env.set("LOOPKEEP_EXTRA_CA_FILE", server.ca_file().string());
  }
  // Takes the text between the outer braces, so an empty string calls the command with {} and no
  // payload at all.
  lk::commands::Reply submit(const std::string& payload_member) {
    auto r = c.call("submit_feedback_message", "{" + payload_member + "}");
    TokenWatch::note(r.body);
    return r;
  }
};

// Stands before errors from reading the payload only. Errors from the later checks come without
// it, which shows at which stage a request was refused.
const std::string kPrefix = "invalid args `payload` for command `submit_feedback_message`: ";

TEST_F(FeedbackCommands, ReadersAndChecksInTheirOrder) {
  struct Case {
    std::string args;  // the command's arguments without the braces
    std::string error;
  };
  // The object form reports the first bad member in byte order: with way_of_contact 1 and
  // include_system_info 2 the error names the 2, because "i" sorts before "w". A missing field is
  // reported only when the members present are all readable. The message type is trimmed at its
  // ends but otherwise matched exactly, so " Bug Report " passes while "bug report" and "Bug
  // Report" do not. Unknown members such as "x" are ignored.
  const Case cases[] = {
      {"", kPrefix + "command submit_feedback_message missing required key payload"},
      {R"("Payload":{})", kPrefix + "command submit_feedback_message missing required key payload"},
      {R"("payload":"text")", kPrefix + "invalid type: string \"text\", expected struct SubmitFeedbackRequest"},
      {R"("payload":null)", kPrefix + "invalid type: null, expected struct SubmitFeedbackRequest"},
      {R"("payload":true)", kPrefix + "invalid type: boolean `true`, expected struct SubmitFeedbackRequest"},
      // Array form: four elements in field order.
      {R"("payload":[])", kPrefix + "invalid length 0, expected struct SubmitFeedbackRequest with 4 elements"},
      {R"("payload":["a","Support","m"])", kPrefix + "invalid length 3, expected struct SubmitFeedbackRequest with 4 elements"},
      {R"("payload":["a","Support","m",null,0])", kPrefix + "invalid length 5, expected fewer elements in array"},
      {R"("payload":["a",1,"m",null])", kPrefix + "invalid type: integer `1`, expected a string"},
      {R"("payload":["a","Support","m","yes"])", kPrefix + "invalid type: string \"yes\", expected a boolean"},
      // Object form: members visited in byte order of their names, missing
      // fields only after the visit.
      {R"("payload":{"message":"m"})", kPrefix + "missing field `way_of_contact`"},
      {R"("payload":{"way_of_contact":"a","message":"m"})", kPrefix + "missing field `message_type`"},
      {R"("payload":{"way_of_contact":"a","message_type":"Support"})", kPrefix + "missing field `message`"},
      {R"("payload":{"Way_of_contact":"a","message_type":"Support","message":"m"})", kPrefix + "missing field `way_of_contact`"},
      {R"("payload":{"include_system_info":"yes"})", kPrefix + "invalid type: string \"yes\", expected a boolean"},
      {R"("payload":{"way_of_contact":1,"include_system_info":2})", kPrefix + "invalid type: integer `2`, expected a boolean"},
      {R"("payload":{"way_of_contact":1,"message":false})", kPrefix + "invalid type: boolean `false`, expected a string"},
      // Read; then the checks: way of contact, message, type.
      {R"("payload":{"way_of_contact":"  ","message_type":"Support","message":""})", "Way of contact is required"},
      {R"("payload":{"way_of_contact":"","message_type":"nonsense","message":"m"})", "Way of contact is required"},
      {R"("payload":["a","nonsense"," \n ",null])", "Message is required"},
      {R"("payload":{"way_of_contact":"a","message_type":"bug report","message":"m","x":{"y":[]}})",
       "Message type must be one of: Bug Report, Feature Request, Support"},
      {R"("payload":["a","Bug  Report","m",true])", "Message type must be one of: Bug Report, Feature Request, Support"},
      // Accepted: nothing is configured, so it stops before sending.
      {R"("payload":{"way_of_contact":"a","message_type":" Bug Report ","message":"m","include_system_info":null})",
       "Failed to submit message: no feedback service address is configured"},
  };
  // No address is configured, so even the accepted request fails, and one expectation of failure
  // fits the whole table.
  for (const auto& tc : cases) {
    const auto r = submit(tc.args);
    EXPECT_FALSE(r.ok) << tc.args;
    EXPECT_EQ(r.body, tc.error) << tc.args;
  }
}

// System info goes out only for a Bug Report whose flag is true. Otherwise the member is left out
// of the JSON, not written as null or as an empty list.
TEST(FeedbackBody, BytesForEachTypeWithAndWithoutSystemInfo) {
  struct Case {
    const char* type;
    // nullopt is a request without the flag and gives the same body as false.
    std::optional<bool> include;
    std::string body;
  };
  const std::string texts = R"({"WayOfContact":"me@example.com","MessageType":")";
  // Begins with a comma so that it fits between the message and the closing brace.
  const std::string info = R"(,"SystemInfo":["OS: linux","App: Loop Keep 9.8.7","Device: box"])";
  const Case cases[] = {
      {"Bug Report", true, texts + R"(Bug Report","Message":"It broke.")" + info + "}"},
      {" Bug Report\t", true, texts + R"(Bug Report","Message":"It broke.")" + info + "}"},
      {"Bug Report", false, texts + R"(Bug Report","Message":"It broke."})"},
      {"Bug Report", std::nullopt, texts + R"(Bug Report","Message":"It broke."})"},
      {"Feature Request", true, texts + R"(Feature Request","Message":"It broke."})"},
      {"Feature Request", std::nullopt, texts + R"(Feature Request","Message":"It broke."})"},
      {"Support", true, texts + R"(Support","Message":"It broke."})"},
      {"Support", false, texts + R"(Support","Message":"It broke."})"},
  };
  for (const auto& c : cases) {
    // Contact and message carry outer white space in each case, so every expected body also checks
    // the trimming.
    const lk::store::SubmitFeedbackRequest req{" me@example.com\n", c.type, "\tIt broke. ", c.include};
    // The lines come from a callable, which lets the test pass kLines where the command uses the
    // machine's own values.
    auto body = feedback_body_for(req, [] { return kLines; });
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(write_feedback_body_json(*body), c.body) << c.type;
  }

  // Trimmed at both ends only; inner line breaks kept, quotes and control
  // characters escaped, other text as UTF-8.
  const lk::store::SubmitFeedbackRequest req{"\xE3\x80\x80@me ", "Support", " line 1\r\n  \"two\"\t\x01 \xC3\xBC\n\n",
                                             std::nullopt};
  auto body = feedback_body_for(req, [] { return kLines; });
  ASSERT_TRUE(body);
  EXPECT_EQ(write_feedback_body_json(*body),
            "{\"WayOfContact\":\"@me\",\"MessageType\":\"Support\",\"Message\":\"line 1\\r\\n  \\\"two\\\"\\t\\u0001 "
            "\xC3\xBC\"}");
}

TEST(FeedbackBody, SystemInfoLinesAndDeviceName) {
  struct Case {
    const char* name;
    // nullopt means not set. The first name that is set decides, even when it is blank.
    std::optional<std::string_view> computername, hostname, system;
    std::string device;
  };
  // A blank name does not hand over to the next source but ends in "Unknown Device": with
  // COMPUTERNAME "  " the value "host-a" is never used. White space matters only for that test;
  // the name itself is kept as it is, so " host-a" keeps its space.
  const Case cases[] = {
      {"COMPUTERNAME first", "PC-1", "host-a", "sys", "PC-1"},
      {"blank COMPUTERNAME decides", "  ", "host-a", "sys", "Unknown Device"},
      {"HOSTNAME kept untrimmed", std::nullopt, " host-a", "sys", " host-a"},
      {"empty HOSTNAME decides", std::nullopt, "", "sys", "Unknown Device"},
      {"the system's name", std::nullopt, std::nullopt, "sys", "sys"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, "Unknown Device"},
      {"blank system name", std::nullopt, std::nullopt, " ", "Unknown Device"},
  };
  for (const auto& c : cases) EXPECT_EQ(device_name_from(c.computername, c.hostname, c.system), c.device) << c.name;

  ScopedEnv env;
  env.set("COMPUTERNAME", "\xff\xfe");  // not UTF-8: counts as not set
  env.set("HOSTNAME", "host-b");
  // COMPUTERNAME is unreadable and so passed over, which makes HOSTNAME the first name that
  // counts.
  EXPECT_EQ(feedback_system_info(),
            (std::vector<std::string>{"OS: linux", std::string("App: Loop Keep ") + lk::version::kText, "Device: host-b"}));
  env.set("COMPUTERNAME", std::nullopt);
  env.set("HOSTNAME", std::nullopt);
  // Zeroed, with the last byte held back from gethostname, so the text is terminated even if a
  // long name is cut.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  // With both variables removed, only the system's own name is left as a source.
  EXPECT_EQ(device_name(), std::string(host).empty() ? "Unknown Device" : host);
}

// Against the scripted HTTPS server.
struct FeedbackPost : FeedbackCommands {
  // A member of the derived fixture, so it is destroyed before the commands and the environment of
  // the base.
  FakeHttpsServer server;
  // Runs before the server is destroyed, so that replies still held back, like the 60 s stall
  // below, are let go first.
  void TearDown() override { server.release_all(); }

  // Fills the settings directly instead of through the environment, so a test can spoil one field
  // or shorten the time limit.
  FeedbackService service(std::chrono::milliseconds timeout = 10s) const {
    return FeedbackService{server.base_url(), kToken, server.ca_file().string(), timeout};
  }
  // Sends a minimal message and turns the result into one string, "ok" or the error text, so a
  // table can hold either outcome.
  std::string send(const FeedbackService& s) {
    FeedbackMessageBody body{"a", "Support", "m", std::nullopt};
    auto sent = send_feedback_message(s, body);
    TokenWatch::note(sent.error());
    return sent ? "ok" : sent.error();
  }
};

TEST_F(FeedbackPost, ExactRequestThroughTheCommand) {
  point_at(server);
  // A trailing "/" in the configured address does not double the slash.
  env.set("LOOPKEEP_FEEDBACK_ENDPOINT", server.base_url() + "/");
  // The server's text must not reach the caller: the command replies null whatever the body says.
  server.enqueue(ScriptedReply::text(200, "ignored"));
  const auto r = submit(
      R"("payload":{"way_of_contact":" a@b.c ","message_type":" Bug Report ","message":"Line 1\nLine 2 ","include_system_info":true})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "null");

  // Asserted, because the next line takes the first request without looking.
  ASSERT_EQ(server.request_count(), 1u);
  const auto req = server.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/message");
  // The command gathers the real system info, so the expected text is built from the version and
  // device_name() and not from kLines.
  EXPECT_EQ(req.body, std::string(R"({"WayOfContact":"a@b.c","MessageType":"Bug Report","Message":"Line 1\nLine 2",)") +
                          R"("SystemInfo":["OS: linux","App: Loop Keep )" + lk::version::kText + R"(","Device: )" +
                          device_name() + R"("]})");
  std::vector<std::string> names;
  int content_types = 0;
  for (const auto& [name, value] : req.headers) {
    names.push_back(name);
    // Counted in the raw header list, so a second Content-Type, say a default added by the client,
    // would be noticed.
    if (name == "Content-Type") {
      ++content_types;
      EXPECT_EQ(value, "application/json");
    }
  }
  EXPECT_EQ(content_types, 1);
  EXPECT_EQ(req.header("Authorization"), "Bearer " + kToken);
  EXPECT_EQ(req.header("Content-Length"), std::to_string(req.body.size()));
  // Only what the client always sends besides ours.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "Content-Type", "Authorization", "Content-Length"}));
}

TEST_F(FeedbackPost, StatusesAndRedirectsAreNotFollowed) {
  struct Case {
    ScriptedReply reply;
    std::string outcome;
  };
  auto with_reason = [](int status, std::string reason) {
    auto r = ScriptedReply::text(status, "body never read");
    r.reason = std::move(reason);
    return r;
  };
  // Every status from 200 to 299 is a success, and 300 already fails. The phrase is looked up from
  // the number, so 404 reads "Not Found" whatever reason was sent, and 599, which has no standard
  // phrase, gets the placeholder.
  const Case cases[] = {
      {ScriptedReply::text(204, ""), "ok"},
      {ScriptedReply::text(299, ""), "ok"},
      {ScriptedReply::text(300, ""), "Failed to submit message: HTTP 300 Multiple Choices"},
      {ScriptedReply::redirect("/elsewhere", 301), "Failed to submit message: HTTP 301 Moved Permanently"},
      {ScriptedReply::redirect("/elsewhere", 302), "Failed to submit message: HTTP 302 Found"},
      {ScriptedReply::redirect("/elsewhere", 303), "Failed to submit message: HTTP 303 See Other"},
      {ScriptedReply::redirect("/elsewhere", 307), "Failed to submit message: HTTP 307 Temporary Redirect"},
      // The standard phrase, not the one the server sent.
      {with_reason(404, "Gone Fishing"), "Failed to submit message: HTTP 404 Not Found"},
      {ScriptedReply::text(500, "oops"), "Failed to submit message: HTTP 500 Internal Server Error"},
      {ScriptedReply::text(599, ""), "Failed to submit message: HTTP 599 <unknown status code>"},
  };
  // Were a redirect followed, this would answer it with success.
  server.set_default(ScriptedReply::text(200, ""));
  // Goes up by one for each case, so a redirect that was followed or a request sent twice fails in
  // the case that caused it.
  std::size_t sent = 0;
  for (const auto& c : cases) {
    server.enqueue(c.reply);
    EXPECT_EQ(send(service()), c.outcome) << c.reply.status;
    EXPECT_EQ(server.request_count(), ++sent) << c.reply.status;
  }
  // No request may have gone to "/elsewhere", the target of the redirects.
  for (const auto& r : server.requests()) EXPECT_EQ(r.target, "/message");
}

// A timeout, a dropped connection and a refused one all give the same sentence with the address;
// the cause is not part of it.
TEST_F(FeedbackPost, NoReplyGivesTheClientsText) {
  const std::string where = " for url (" + server.base_url() + "/message)";
  // The limits leave room for a slow handshake on a busy machine or under
  // the sanitizers; the stalls outlast them by far.
  ScriptedReply stall = ScriptedReply::text(200, "");
  stall.stall_before_head = 60s;
  server.enqueue(stall);
  EXPECT_EQ(send(service(3s)), "Failed to submit message: error sending request" + where);
  // The request that ran into its limit must not have been sent again.
  ASSERT_EQ(server.request_count(), 1u);

  ScriptedReply dropped;
  dropped.drop_connection = true;
  server.enqueue(dropped);
  EXPECT_EQ(send(service()), "Failed to submit message: error sending request" + where);

  // The limit ends at the head: a slow body after it does not count.
  ScriptedReply slow_body = ScriptedReply::text(204, "");
  // 8 s is more than the 5 s limit, so if the body counted, this would end in an error instead of
  // "ok".
  slow_body.stall_after_head = 8s;
  server.enqueue(slow_body);
  EXPECT_EQ(send(service(5s)), "ok");

  const int port = FakeHttpsServer::closed_port();
  FeedbackService closed = service();
  closed.address = "https://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(send(closed), "Failed to submit message: error sending request for url (https://127.0.0.1:" +
                              std::to_string(port) + "/message)");
}

// Each part starts again from a complete service() and spoils one setting, so the error can come
// only from that one.
TEST_F(FeedbackPost, NothingIsSentWithoutAddressTokenOrHttps) {
  FeedbackService s = service();
  // An address of nothing but white space counts as not configured.
  s.address = " ";
  EXPECT_EQ(send(s), "Failed to submit message: no feedback service address is configured");
  s = service();
  s.token = "";
  EXPECT_EQ(send(s), "Failed to submit message: no feedback service access token is configured");

  // The token never travels in the clear.
  FakeHttpsServer plain(FakeHttpsServer::Options{false, {}, {}});
  s = service();
  s.address = plain.base_url();
  // A plain http address is refused while the request is being built, so no connection is needed
  // for the error.
  EXPECT_EQ(send(s), "Failed to submit message: builder error for url (" + plain.base_url() + "/message)");
  EXPECT_EQ(plain.request_count(), 0u);
  // Covers all the attempts above: none of them may have reached the HTTPS server either.
  EXPECT_EQ(server.request_count(), 0u);

  // Through the command: the token alone is not enough.
  env.set("LOOPKEEP_FEEDBACK_ENDPOINT", std::nullopt);
  env.set("LOOPKEEP_FEEDBACK_TOKEN", kToken);
  EXPECT_EQ(submit(R"("payload":["a","Support","m",null])").body,
            "Failed to submit message: no feedback service address is configured");
}

// Nothing listens on the port, so the error quotes the address, and with it the token in the path.
// The log line at the end has no check here; TokenWatch looks for the token in it after the last
// test.
TEST_F(FeedbackPost, TokenStaysOutOfLogsAndErrors) {
  point_at(server);
  // Even an address that carries the token is cleaned from the reply.
  env.set("LOOPKEEP_FEEDBACK_ENDPOINT", "https://127.0.0.1:" + std::to_string(FakeHttpsServer::closed_port()) + "/" + kToken);
  const auto r = submit(R"("payload":["a","Support","m",null])");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body.find(kToken), std::string::npos) << r.body;
  // The mask must be there: it shows that the address was quoted and cleaned, and not merely left
  // out of the error.
  EXPECT_NE(r.body.find("***"), std::string::npos) << r.body;
  // A log line that names it loses it too (the command registered it).
  lk::log::info("Test", "token " + kToken);
}

}  // namespace
