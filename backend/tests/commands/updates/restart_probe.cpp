// A stand-in for the program, for the install-and-restart test: it records
// each start (its arguments, one line), and on its first start runs the real
// install_update command through the dispatcher against a signed package
// served on a loopback HTTPS server of its own, with the real restart (start the program again, end this one).
// The restarted process only records its start.
//
// Environment: LK_PROBE_RECORD (the record file), LK_PROBE_STAGE (set by the
// probe for the restarted process), plus the caller's XDG_* and PATH.
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/state/app_state.hpp"
#include "commands/updates/update_commands.hpp"
#include "platform/desktop/process.hpp"
#include "sync/worker_pool.hpp"
#include "support/updater_support.hpp"

namespace {

void record(const std::string& line) {
  std::ofstream out(std::getenv("LK_PROBE_RECORD"), std::ios::app);
  out << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(i > 1 ? "|" : "") + argv[i];
  record("start " + args);
  if (std::getenv("LK_PROBE_STAGE")) return 0;
  ::setenv("LK_PROBE_STAGE", "restarted", 1);

  using namespace lk;
  const std::string program = desktop::own_program_path().value();  // read at start, as the shell does
  const std::string package = "!<arch>\ndebian-binary   1765800000  0     0     100644  4         `\n2.0\n";
  auto signer = std::make_shared<test::Signer>();
  auto* server = new test::UpdateServer;  // never destroyed: the process ends under it
  server->answer("/linux/x86_64/1.26.22", 200,
                 R"({"version":"1.27.0","url":")" + server->url("/p.deb") + R"(","signature":")" +
                     signer->signature(package, "1.27.0") + "\"}");
  server->answer("/p.deb", 200, package);

  auto ops = commands::updates::default_ops([program] {
    auto args = desktop::own_arguments();
    if (!args) return;
    const Status started = desktop::replace_process(program, *args);
    record("restart failed: " + started.error());
  });
  ops.config = [signer, server] {
    updater::UpdaterConfig c;
    c.endpoints = {server->url("/{{target}}/{{arch}}/{{current_version}}")};
    c.public_key = signer->public_key();
    c.extra_ca_file = server->ca_file();
    return c;
  };
  ops.build = [](std::string_view) { return updater::BuildInfo{"1.26.22", "linux", "x86_64", "deb"}; };

  auto* pool = new sync::WorkerPool;  // never destroyed: the process ends under it
  auto state = commands::create_app_state();
  commands::Dispatcher d(state, std::make_shared<commands::HeadlessHost>(), *pool);
  commands::updates::register_update_commands(d, std::move(ops));

  std::mutex m;
  std::condition_variable cv;
  std::optional<commands::Reply> reply;
  d.invoke(commands::Request{"install_update", "main", json::Value(json::Value::Object{}), false},
           [&](const commands::Reply& r) {
             std::lock_guard l(m);
             reply = r;
             cv.notify_all();
           });
  std::unique_lock l(m);
  cv.wait_for(l, std::chrono::seconds(60), [&] { return reply.has_value(); });
  record(reply ? "reply " + reply->body : "no reply");
  std::_Exit(3);
}
