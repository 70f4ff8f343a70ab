// lk-harness: the real shared state and command dispatcher without windows.
// Reads one JSON request per line on standard input,
//   {"id":1,"cmd":"load_snapshot","args":{}}
// and writes one line per reply, {"id":1,"ok":<value>} or {"id":1,"err":"<text>"},
// and one line per event, {"event":"<name>","payload":<value>}. What the
// commands themselves print goes to standard error. Exits when the input has
// ended and every reply is out. LK_HARNESS_MACHINE_ID_FILE, when set, is the
// one file get_analytics_context reads the machine id from.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/heap.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/registry/registry.hpp"
#include "commands/reporting/reporting_commands.hpp"
#include "commands/state/app_state.hpp"
#include "sync/worker_pool.hpp"

namespace json = lk::json;
using namespace lk::commands;

namespace {

// Commands that act on windows, which this host has none of.
const std::set<std::string> kWindowCommands = {"close_splashscreen", "open_main_window", "open_help_window",
                                                "open_settings_window", "set_window_icon", "restart_app"};

std::mutex g_out_mutex;
FILE* g_out = nullptr;

// One protocol line from its pieces, written as they are: a reply body can
// be tens of megabytes, not worth copying into one more string.
void write_line(std::initializer_list<std::string_view> pieces) {
  std::lock_guard<std::mutex> l(g_out_mutex);
  for (std::string_view p : pieces) std::fwrite(p.data(), 1, p.size(), g_out);
  std::fputc('\n', g_out);
  std::fflush(g_out);
}

void write_reply(const std::string& id, const Reply& r) {
  if (r.ok)
    write_line({"{\"id\":", id, ",\"ok\":", r.body, "}"});
  else
    write_line({"{\"id\":", id, ",\"err\":", json::to_compact(r.body), "}"});
}

// Standard input as lines, read in large blocks: a request line can carry a
// whole library.
class LineReader {
 public:
  bool next(std::string& line) {
    for (;;) {
      const std::size_t nl = buffer_.find('\n', scanned_);
      if (nl != std::string::npos) {
        line.assign(buffer_, start_, nl - start_);
        start_ = scanned_ = nl + 1;
        return true;
      }
      scanned_ = buffer_.size();
      if (eof_) {
        if (start_ >= buffer_.size()) return false;
        line.assign(buffer_, start_, std::string::npos);
        start_ = scanned_ = buffer_.size();
        return true;
      }
      if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        buffer_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
      }
      const std::size_t old = buffer_.size();
      buffer_.resize(old + kBlock);
      ssize_t n;
      do {
        n = ::read(STDIN_FILENO, buffer_.data() + old, kBlock);
      } while (n < 0 && errno == EINTR);
      buffer_.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
      if (n <= 0) eof_ = true;
    }
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // no line feed before this
  bool eof_ = false;
};

}  // namespace

int main() {
  lk::tune_heap();
  // Protocol lines go to the original standard output; everything else the
  // program prints lands on standard error.
  const int proto = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  g_out = ::fdopen(proto, "w");
  if (!g_out) return 1;

  auto host = std::make_shared<HeadlessHost>([](std::string_view event, const std::string& payload) {
    write_line({"{\"event\":", json::to_compact(std::string(event)), ",\"payload\":",
                payload.empty() ? std::string_view("null") : std::string_view(payload), "}"});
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
    LineReader input;
    while (input.next(line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      json::Value req;
      std::string id = "null";
      try {
        req = json::parse(line);
        if (const json::Value* v = req.find("id")) id = json::to_compact(*v);
      } catch (const json::Error& e) {
        write_reply(id, Reply::error("bad request line: " + e.message()));
        status = 2;
        continue;
      }
      const json::Value* cmd = req.find("cmd");
      if (!cmd || !cmd->is_string()) {
        write_reply(id, Reply::error("bad request line: no \"cmd\""));
        status = 2;
        continue;
      }
      const json::Value* args = req.find("args");
      Request r{cmd->as_string(), "main", args ? *args : json::Value(json::Value::Object{}), false};
      std::string name = r.command;
      if (kWindowCommands.count(name)) {
        write_reply(id, Reply::error(no_window_error(name)));
        continue;
      }
      if (!dispatcher.invoke(std::move(r), [id](const Reply& rep) { write_reply(id, rep); })) {
        write_reply(id, Reply::error(unknown_command_error(name)));
      }
    }
    pool.wait_idle();
  }
  std::fflush(stdout);
  std::fclose(g_out);
  return status;
}
