#include "shell/open_address.hpp"

#include "platform/glib/ref.hpp"
#include "shell/page_args.hpp"
#include "shell/permissions.hpp"

namespace lk::shell {

namespace {

void on_launched(GObject*, GAsyncResult* res, gpointer data) {
  std::unique_ptr<Responder> r(static_cast<Responder*>(data));
  glib::Error error;
  if (g_app_info_launch_default_for_uri_finish(res, error.out())) r->resolve("null");
  else r->reject("Failed to open address: " + error.message());
}

}  // namespace

void open_address(const json::Value& args, const Responder& r) {
  auto address = optional_string(args, "path");
  if (prop_value(args, "with")) {
    r.reject("Opening an address with a named program is not supported");
    return;
  }
  if (!address || !shell_open_allowed(*address)) {
    r.reject("Address refused: only mailto:, tel:, http:// and https:// addresses are opened");
    return;
  }
  if (app().opt.automation) {
    // Test hook: note the address in place of starting a browser.
    std::string log = env_or_empty("LOOPKEEP_TEST_OPEN_LOG");
    if (!log.empty()) {
      append_line(log, *address);
      r.resolve("null");
      return;
    }
  }
  // The desktop's default handler for the address's scheme; no command line.
  g_app_info_launch_default_for_uri_async(address->c_str(), nullptr, nullptr, on_launched,
                                          new Responder(r));
}

}  // namespace lk::shell
