// lk-harness: the real shared state and command dispatcher without windows.
// Reads one JSON request per line on standard input,
//   {"id":1,"cmd":"load_snapshot","args":{}}
// and writes one line per reply, {"id":1,"ok":<value>} or {"id":1,"err":"<text>"},
// and one line per event, {"event":"<name>","payload":<value>}. What the
// commands themselves print goes to standard error. Exits when the input has
// ended and every reply is out. LK_HARNESS_MACHINE_ID_FILE, when set, is the
// one file get_analytics_context reads the machine id from.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/registry/registry.hpp"
#include "commands/reporting/reporting_commands.hpp"
#include "main/state/app_state.hpp"
#include "sync/worker_pool.hpp"

namespace json = lk::json;
using namespace lk::commands;

namespace {

// Commands that act on windows, which this host has none of.
const std::set<std::string> kWindowCommands = {"close_splashscreen", "open_main_window", "open_help_window",
                                                "open_settings_window", "set_window_icon", "restart_app"};

std::mutex g_out_mutex;
FILE* g_out = nullptr;

void write_line(const std::string& line) {
  std::lock_guard<std::mutex> l(g_out_mutex);
  std::fwrite(line.data(), 1, line.size(), g_out);
  std::fputc('\n', g_out);
  std::fflush(g_out);
}

std::string reply_line(const std::string& id, const Reply& r) {
  if (r.ok) return "{\"id\":" + id + ",\"ok\":" + r.body + "}";
  return "{\"id\":" + id + ",\"err\":" + json::to_compact(r.body) + "}";
}

}  // namespace

int main() {
  // Protocol lines go to the original standard output; everything else the
  // program prints lands on standard error.
  const int proto = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  g_out = ::fdopen(proto, "w");
  if (!g_out) return 1;

  auto host = std::make_shared<HeadlessHost>([](std::string_view event, const std::string& payload) {
    write_line("{\"event\":" + json::to_compact(std::string(event)) + ",\"payload\":" +
               (payload.empty() ? std::string("null") : payload) + "}");
  });
  int status = 0;
  {
    lk::sync::WorkerPool pool;
    Dispatcher dispatcher(create_app_state(), host, pool);
    register_all_commands(dispatcher);
    if (const char* id_file = std::getenv("LK_HARNESS_MACHINE_ID_FILE")) {
      auto sources = reporting::DeviceIdSources::system();
      sources.machine_id_files = {id_file};
      reporting::register_analytics_command(dispatcher, std::move(sources));
    }

    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      json::Value req;
      std::string id = "null";
      try {
        req = json::parse(line);
        if (const json::Value* v = req.find("id")) id = json::to_compact(*v);
      } catch (const json::Error& e) {
        write_line(reply_line(id, Reply::error("bad request line: " + e.message())));
        status = 2;
        continue;
      }
      const json::Value* cmd = req.find("cmd");
      if (!cmd || !cmd->is_string()) {
        write_line(reply_line(id, Reply::error("bad request line: no \"cmd\"")));
        status = 2;
        continue;
      }
      const json::Value* args = req.find("args");
      Request r{cmd->as_string(), "main", args ? *args : json::Value(json::Value::Object{}), false};
      std::string name = r.command;
      if (kWindowCommands.count(name)) {
        write_line(reply_line(id, Reply::error(no_window_error(name))));
        continue;
      }
      if (!dispatcher.invoke(std::move(r), [id](const Reply& rep) { write_line(reply_line(id, rep)); })) {
        write_line(reply_line(id, Reply::error(unknown_command_error(name))));
      }
    }
    pool.wait_idle();
  }
  std::fflush(stdout);
  std::fclose(g_out);
  return status;
}
