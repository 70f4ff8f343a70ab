#pragma once
// The desktop host: GTK 3 windows with WebKitGTK web views, addressed by
// label, all sharing one web context (so local storage is shared and kept),
// with pages served from the embedded asset table under loopkeep://localhost/.
//
// Threads: everything GTK happens on the main thread (see
// platform/glib/main_thread.hpp; init() makes the calling thread the main
// thread). The functions below that act on windows may be called from any
// thread; from a worker they hand the work to the main thread and wait for
// its answer, at most glib::kMainThreadWait, after which they fail with
// glib::kMainThreadUnanswered (the main thread never waits on a worker).
// emit() and Responder never wait.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"
#include "base/result.hpp"

namespace lk::shell {

// ---- commands from pages -------------------------------------------------

// One call from a page. `window` is the label of the window whose web view
// delivered the message: taken natively, never from what the page sent.
struct Invocation {
  std::string window;
  std::string command;
  std::string args_json;  // JSON text of the argument object; "{}" when none
};

// Sends the one reply of an invocation; copyable, callable from any thread.
// The first resolve/reject wins, later ones are ignored. When the last copy
// goes away without a reply the page's call is rejected, so no call hangs.
class Responder {
 public:
  struct State;
  explicit Responder(std::shared_ptr<State> s) : s_(std::move(s)) {}
  void resolve(std::string json_value) const;  // a JSON value text ("null" for none)
  void reject(std::string error_text) const;   // the page's promise rejects with this text
  bool replied() const;
  // The size of the call's text: once a large call is answered, the memory
  // it went through is handed back to the system.
  void note_message_size(std::size_t bytes) const;

 private:
  std::shared_ptr<State> s_;
};

using CommandHandler = std::function<void(Invocation, Responder)>;

// The handler for the program's own commands (everything not "plugin:…").
// It is called on the main thread and must not block it: run the work on a
// worker and reply through the Responder. Replaces the previous handler.
void set_command_handler(CommandHandler handler);

// The most bytes of argument text a command takes, and the refusal of a
// longer text (naming the command). The shell asks before it takes a
// call's text in, on the main thread, so the answer must be quick; none for
// a name no command has.
struct ArgumentLimit {
  std::size_t bytes = 0;
  std::string refusal;
};
using ArgumentLimits = std::function<std::optional<ArgumentLimit>(std::string_view command)>;
void set_argument_limits(ArgumentLimits limits);

// The shell's built-in operations ("plugin:event|listen", …) are answered
// by the shell itself, each only for the windows granted it (see
// permissions.hpp); a refused one rejects with "Command … not allowed by ACL".

// ---- local files (asset://localhost/<encoded path>) ----------------------

// A file to answer with: either an open descriptor (streamed, then closed
// by the shell) or bytes in memory.
struct AssetFile {
  int fd = -1;              // owned; read from its current offset
  std::int64_t size = -1;   // bytes to send from fd; -1 when unknown
  std::vector<std::uint8_t> bytes;  // used when fd is -1
  std::string content_type;
};
// Answers asset addresses from a worker thread. It receives the address's
// path exactly as sent, still percent-encoded, with the leading
// "asset://localhost/" and any "?…"/"#…" removed: the handler decodes it
// (once). Returns the file; a failure's text is logged and the page's load
// fails. Without a handler every request is refused.
using AssetFileHandler = std::function<lk::Result<AssetFile>(const std::string& encoded_path)>;
void set_asset_file_handler(AssetFileHandler handler);

// ---- windows -------------------------------------------------------------

struct WindowSpec {
  std::string label;
  std::string page;  // table path without the leading "/", e.g. "index.html"
  std::string title;
  int width = 800, height = 600;
  std::optional<std::pair<int, int>> min_size;
  bool resizable = true;
  bool decorated = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // Shown once its page has drawn a finished frame (at most 8 s on); a
  // window made hidden lays its page out and paints it all the same, so it
  // shows that page from its first frame when shown.
  bool visible = true;
  bool focused = true;
  bool splash = false;  // window-manager hint for a splash window
};

lk::Status create_window(const WindowSpec& spec);
bool window_exists(const std::string& label);
// nullopt when the window does not exist (or the main thread did not answer;
// window_exists is then false and window_labels empty).
std::optional<bool> window_visible(const std::string& label);
// A window made visible whose page has not drawn yet shows (and comes
// forward, when focused) as soon as it has.
lk::Status show_window(const std::string& label);
lk::Status hide_window(const std::string& label);
lk::Status focus_window(const std::string& label);
lk::Status unminimize_window(const std::string& label);
lk::Status set_window_title(const std::string& label, const std::string& title);
// A close as the user asks for it: a page that holds its close request
// (listens to kCloseRequestedEvent) gets the event and decides; otherwise
// the window goes away.
lk::Status close_window(const std::string& label);
lk::Status destroy_window(const std::string& label);
// RGBA, 8 bits a channel, rows top to bottom.
lk::Status set_window_icon(const std::string& label, const std::vector<std::uint8_t>& rgba,
                           int width, int height);
std::vector<std::string> window_labels();

inline constexpr const char* kCloseRequestedEvent = "window-close-requested";

// ---- events --------------------------------------------------------------

// Sends an event with a JSON payload to every window's page, from any
// thread. A page that does not listen yet gets it once it starts listening
// (held for a while per window), so nothing sent during start-up is lost.
// Fails only for a name that is not letters, digits and "-", "/", ":", "_".
lk::Status emit(const std::string& event, const std::string& payload_json);
bool valid_event_name(const std::string& event);

// ---- the application -----------------------------------------------------

struct Options {
  std::string identifier;      // names the data folders, the program and its windows' class
  // The GtkApplication's D-Bus name (see instance.hpp); none: not on the bus.
  std::string application_id;
  std::string version;         // answer of "plugin:app|version"
  std::string product_name;
  const assets::AssetTable* assets = nullptr;
  bool automation = false;     // allow WebDriver control (test-only switch)
  bool console_to_stdout = false;
  std::string test_flags_json = "{}";  // test switches shown to pages (automation only)
  std::vector<std::string> argv;       // the program's own arguments, for a restart
  // The program's commands: their argument limits (set_argument_limits) are
  // given to the page script, which refuses a call over them unsent.
  std::vector<std::string> command_names;
  // Lets go what the next process needs (the library's lock), just before a
  // restart starts it.
  std::function<void()> before_restart;
};

// Paces the pages' script collector. It sets the environment the web
// processes inherit, so it runs first in main, before any thread starts; a
// value already set (by a developer, say) is kept.
void tune_script_engine();

// Initialises GTK and the shared web context on the calling thread, which
// becomes the main thread, and registers the application on the session bus
// under `application_id`: a second launch then brings the main window
// forward (the splash while the hand-over has not happened). The program
// and its windows' class are named after `identifier`, which is the desktop
// id. The web view keeps its data and cache under the data and cache homes
// (platform/dirs/base_dirs.hpp). From then on SIGTERM, SIGINT and SIGHUP
// close the main window as the user would (its page saves first, within
// the held close's bound) and end the event loop once it has gone. Fails
// when there is no display, GTK cannot start or there is no data home.
lk::Status init(const Options& options, int* argc, char*** argv);
// Runs the event loop until the last window has gone (after an end signal:
// the main window). After a restart was
// requested, starts the program again (same executable as at init, same
// arguments) once the loop has ended and then ends this process at once
// with exit code 0, without exit handlers; fails when that start failed
// (and logs why).
lk::Status run();
// Ends the program and starts it again: every window is destroyed at once
// (no close request reaches a page), then run() returns and re-executes.
// From any thread; does not wait.
void request_restart();

// Milestones for the start-up benchmark (wall-clock ms since the epoch),
// written to $LOOPKEEP_TIMELINE when that is set.
void note_milestone(const std::string& name);
std::int64_t epoch_ms();

}  // namespace lk::shell
