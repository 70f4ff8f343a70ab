#pragma once
// The shell's own state, shared by its files: the application (options, the
// web context, the handlers) and the registry of its windows by label.
// Main thread only, except where a member says otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "assets/page_policy.hpp"
#include "platform/glib/main_thread.hpp"
#include "shell/reply_pieces.hpp"
#include "shell/shell.hpp"

namespace lk::sync {
class WorkerPool;
}

namespace lk::shell {

inline constexpr const char* kScheme = "loopkeep";
inline constexpr const char* kOrigin = "loopkeep://localhost";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kAssetPrefix = "asset://localhost/";
inline constexpr const char* kMessageHandler = "loopkeep";

struct PendingEvent {
  std::string event, payload;
  std::chrono::steady_clock::time_point at;
};

struct Window {
  std::string label;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  std::map<std::string, std::set<double>> listeners;  // event -> listener ids of the page
  std::deque<PendingEvent> pending;                  // events it does not listen to yet
  bool shown_once = false;
  guint close_timer = 0;  // armed while the page holds a close request
  // A window made visible waits off screen until its page has drawn a
  // finished frame (see windows.cpp); asked meanwhile to come forward, it
  // does so when it shows.
  bool painted = false;
  bool show_when_painted = false;
  bool present_when_shown = false;
  guint show_timer = 0;  // shows it anyway should the page never paint
  // Its web process ended and no new page has taken its place yet: nothing
  // is there to hold a close or take an event.
  bool page_gone = false;
  // When its web process ended lately (crashed, or was ended to reload a
  // page that stopped answering): a page that keeps ending is not reloaded
  // for ever.
  std::deque<std::chrono::steady_clock::time_point> page_endings;
  // Why the page is being reloaded, for the notice the new page shows
  // ("crashed" or "unresponsive"); empty when it is not.
  std::string reload_reason;
  // A page that stopped answering: the wait before it is offered a reload,
  // and the offer while it is up.
  guint unresponsive_timer = 0;
  GtkWidget* unresponsive_offer = nullptr;
  // The offer's texts in the page's language (title, message, wait,
  // reload), as the page gave them; none given: English.
  std::vector<std::string> unresponsive_texts;
};

struct App {
  Options opt;
  WebKitWebContext* ctx = nullptr;
  GtkApplication* gtk_app = nullptr;  // registered and primary on the bus, or none
  std::string data_dir;
  GdkRGBA background{14 / 255.0, 17 / 255.0, 23 / 255.0, 1.0};
  std::map<std::string, std::unique_ptr<Window>> windows;
  bool running = false;
  bool restart = false;
  // An end signal came: the program quits once the main window has gone.
  bool ending = false;
  // Read at start: a package update may replace the file while we run (the
  // system then names it "… (deleted)"), and the restart must start the new
  // one.
  std::string program_path;
  std::unique_ptr<glib::MainThreadClaim> main_thread;

  std::mutex m;  // guards the handlers below (any thread)
  CommandHandler command_handler;
  ArgumentLimits argument_limits;
  AssetFileHandler asset_handler;

  sync::WorkerPool* io_pool = nullptr;  // decoding of page and file requests
  std::unique_ptr<const assets::PagePolicies> page_policies;  // set once at init, read on any thread
  std::vector<std::string> dialog_requests;  // test hook: what pages asked (automation only)
  // Made at init, known only to the page script of the app's own pages:
  // a call sent as a request's body carries it (see call_request.hpp).
  std::string call_token;
  HeldReplies held_replies;  // pieces of long replies the pages will ask for (main thread)
};

// Lives until the process ends.
App& app();

Window* find_window(const std::string& label);
// A second launch asked for us: the main window comes forward once it is
// shown, the splash while the hand-over is still to come.
void bring_forward();
// Its page has drawn its first finished frame (or never will: its load
// failed, its web process ended): a window waiting for that now shows.
void note_painted(Window& w);
// Whether `uri` is one of the app's own pages (loopkeep://localhost/…).
bool is_own_uri(const char* uri);
// Whether the event loop has nothing left to run for: no window is left, or
// an end signal came and the main window has gone.
bool loop_done();
// Where the colour of the last page is kept for the next start.
std::string background_file();

std::string env_or_empty(const char* name);
// Appends one line to the file at `path` (created when missing); a file
// that cannot be opened is passed over. For the test hooks' record files.
void append_line(const std::string& path, std::string_view line);

// Runs `f` on the main thread and waits for its result (see shell.hpp);
// `unanswered` when the main thread did not get to it.
template <class F, class R = std::invoke_result_t<F&>>
R on_main(F f, std::type_identity_t<R> unanswered) {
  auto r = glib::call_on_main_thread(std::move(f));
  return r ? std::move(*r) : std::move(unanswered);
}
// The same for window operations, which fail when unanswered.
template <class F>
lk::Status on_main(F f) {
  return on_main(std::move(f), lk::Status(lk::fail(glib::kMainThreadUnanswered)));
}

}  // namespace lk::shell
