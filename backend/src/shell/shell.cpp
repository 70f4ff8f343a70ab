/*
 * Runs the desktop shell: GTK windows that each hold one web view, and the traffic between their
 * pages and the back end. A page's message reaches on_script_message, which runs a built-in
 * operation or passes the command to the registered handler, and a Responder carries the answer
 * back. Events go the other way through emit, and wait in a queue while a page does not listen.
 * GTK and WebKit work belongs to the main thread, so other threads go through post or on_main.
 * init must come first, then create_window, then run.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/log.hpp"
#include "platform/desktop/process.hpp"
#include "shell/json_text.hpp"
#include "shell/permissions.hpp"
#include "sync/worker_pool.hpp"

namespace lk::shell {

namespace {

constexpr const char* kScheme = "loopkeep";
// Twenty characters with no slash at the end; is_own_uri checks the character after them, and
// on_page_request cuts exactly this much off to get the path.
constexpr const char* kOrigin = "loopkeep://localhost";
constexpr const char* kAssetScheme = "asset";
constexpr const char* kAssetPrefix = "asset://localhost/";
// The signal detail in create_window repeats this name as a literal, and the injected script calls
// it by this constant, so the three have to change together.
constexpr const char* kMessageHandler = "loopkeep";
// Events for a page that does not listen yet are held this long, at most
// this many per window; older ones would describe a state long gone.
constexpr auto kPendingMaxAge = std::chrono::seconds(30);
constexpr std::size_t kPendingMax = 256;
// A page that holds its window's close request gets this long to close it;
// a hung page must not keep its window open for ever.
constexpr guint kCloseGraceMs = 20000;

// An event kept for a page that has no listener for it yet. The time is from the steady clock, so
// a change of the system's date neither expires it early nor keeps it longer.
struct PendingEvent {
  std::string event, payload;
  std::chrono::steady_clock::time_point at;
};

// One top-level window with its view and what its page has asked for. The GTK and WebKit signal
// handlers hold a plain pointer to this record, so it must outlive the widget's destruction;
// on_destroy sees to that by deleting it from a later turn of the loop.
struct Window {
  std::string label;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  // The ids are doubles because the page's numbers arrive as such. An event with no ids left is
  // removed from the map by unlisten, and a new document clears the map.
  std::map<std::string, std::set<double>> listeners;  // event -> listener ids of the page
  std::deque<PendingEvent> pending;
  bool shown_once = false;
  guint close_timer = 0;  // armed while the page holds a close request
};

// The state of the whole shell. Apart from the two handlers under the mutex, nothing here is
// locked: the fields are set up in init and the changing ones are used from the main thread.
struct App {
  Options opt;
  std::thread::id main_thread;
  WebKitWebContext* ctx = nullptr;
  // Made on first use and kept, so that values can be created without a page at hand.
  JSCContext* jsc = nullptr;
  std::string data_dir;
  GdkRGBA background{14 / 255.0, 17 / 255.0, 23 / 255.0, 1.0};
  std::map<std::string, std::unique_ptr<Window>> windows;  // main thread only
  // True only while run is in its loop; on_destroy looks at it before it asks the loop to quit, as
  // there is none to quit before run or after it.
  bool running = false;
  bool restart = false;
  // Read at start: a package update may replace the file while we run, and
  // the restart must start the new one.
  std::string program_path;

  std::mutex m;  // guards the handlers below
  CommandHandler command_handler;
  AssetFileHandler asset_handler;

  sync::WorkerPool* io_pool = nullptr;  // decoding of page and file requests
  std::vector<std::string> dialog_requests;  // test hook: what pages asked (automation only)
};

App& app() {
  static App* a = new App();  // lives until the process ends
  return *a;
}

// Held for each append to the timeline file and for reading it back, so threads of this process do
// not mix their lines and timeline_json reads no half-written one.
std::mutex g_timeline_m;

// ---- main-thread hand-over ----------------------------------------------

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  // One run only: removing the source makes GLib call free_posted, which deletes the function
  // together with what it captured, still on the main thread.
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Runs f on the main thread and returns its result. A worker blocks until the loop has run the
// posted work, so the loop must be running or about to run, and the caller must hold no lock that
// the main thread may wait for.
template <class F>
auto on_main(F f) -> decltype(f()) {
  // Called directly here: posting and then waiting on the main thread would wait for a loop turn
  // that this very wait prevents.
  if (on_main_thread()) return f();
  using R = decltype(f());
  // Shared because a std::function must be copyable and a promise is not. It also keeps the
  // promise alive for whichever side finishes last.
  auto p = std::make_shared<std::promise<R>>();
  auto fut = p->get_future();
  post([p, f = std::move(f)]() mutable {
    if constexpr (std::is_void_v<R>) {
      f();
      p->set_value();
    } else {
      p->set_value(f());
    }
  });
  return fut.get();
}

// Main thread only, as it reads the window map. The pointer is good until the window is destroyed,
// so it should not be kept across turns of the loop.
Window* find(const std::string& label) {
  auto it = app().windows.find(label);
  return it == app().windows.end() ? nullptr : it->second.get();
}

bool is_own_uri(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  std::string_view o(kOrigin);
  return u.substr(0, o.size()) == o && (u.size() == o.size() || u[o.size()] == '/' ||
                                        u[o.size()] == '?' || u[o.size()] == '#');
}

// ---- events ---------------------------------------------------------------

void deliver(Window& w, const std::string& event, const std::string& payload) {
  // Both values become named arguments of the script's function, which is why the text of the call
  // can stay fixed. The builder's result is a floating variant that the call takes over, so there
  // is nothing to release here.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  // The payload travels as a string argument and is parsed as JSON by the
  // page: it is never part of the script text.
  webkit_web_view_call_async_javascript_function(
      w.view,
      "const s = window.__LOOP_KEEP__; if (s && s.deliver) s.deliver(event, payload);", -1,
      g_variant_builder_end(&b), nullptr, "loopkeep://localhost/__shell/deliver", nullptr, nullptr,
      nullptr);
}

// The emptiness check matters besides the lookup: an event counts as listened to only while at
// least one id is registered for it.
bool listens(const Window& w, const std::string& event) {
  auto it = w.listeners.find(event);
  return it != w.listeners.end() && !it->second.empty();
}

// Events are appended in time order, so the oldest is at the front and looking there is enough.
// With 257 waiting the first goes whatever its age; after that the loop stops at the first one
// that is 30 seconds old or younger.
void drop_stale(Window& w) {
  auto now = std::chrono::steady_clock::now();
  while (!w.pending.empty() &&
         (w.pending.size() > kPendingMax || now - w.pending.front().at > kPendingMaxAge))
    w.pending.pop_front();
}

// Each window decides for itself: one that listens gets the event at once, another one queues its
// own copy. The same event can thus reach two pages at different times.
void emit_on_main(const std::string& event, const std::string& payload) {
  for (auto& [label, w] : app().windows) {
    if (listens(*w, event)) {
      deliver(*w, event, payload);
    } else {
      // Trimmed right after the append, so the queue of a page that never listens stays at 256
      // entries at most.
      w->pending.push_back({event, payload, std::chrono::steady_clock::now()});
      drop_stale(*w);
    }
  }
}

// Delivers what waited for this event, in the order it was emitted, and leaves events of other
// names queued. Stale ones are dropped first, so a page that starts to listen late does not get
// them.
void flush_pending(Window& w, const std::string& event) {
  drop_stale(w);
  for (auto it = w.pending.begin(); it != w.pending.end();) {
    if (it->event == event) {
      deliver(w, it->event, it->payload);
      // erase returns the next entry, so the iterator is advanced here and must not be incremented
      // as well.
      it = w.pending.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- responder ------------------------------------------------------------

}  // namespace

// Shared by the copies of one Responder; it owns one reference to the engine's reply handle. The
// flag decides who answers: the first to turn it to true does, and later calls of resolve or
// reject do nothing.
struct Responder::State {
  WebKitScriptMessageReply* reply = nullptr;
  std::atomic<bool> done{false};
  ~State() {
    // Runs when the last Responder copy goes away, on whatever thread that is. If the flag was
    // still false nobody answered, and the page gets an error instead of a promise that stays
    // pending.
    if (!done.exchange(true)) {
      auto* r = reply;
      post([r] {
        webkit_script_message_reply_return_error_message(r, "Command ended without a reply");
        webkit_script_message_reply_unref(r);
      });
    } else {
      // The pointer is copied out because the state is gone by the time the posted work runs; the
      // reference it held is given back on the main thread.
      auto* r = reply;
      post([r] { webkit_script_message_reply_unref(r); });
    }
  }
};

// The JSON goes back as one string value, not as a parsed object. May be called from a worker,
// since the engine's reply function runs in the posted work.
void Responder::resolve(std::string json_value) const {
  if (s_->done.exchange(true)) return;
  // A reference of its own for the posted work: the last Responder may go away, and its state give
  // up its reference, before or after this work has run.
  auto* r = webkit_script_message_reply_ref(s_->reply);
  post([r, v = std::move(json_value)] {
    if (!app().jsc) app().jsc = jsc_context_new();
    JSCValue* value = jsc_value_new_string(app().jsc, v.c_str());
    webkit_script_message_reply_return_value(r, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(r);
  });
}

void Responder::reject(std::string error_text) const {
  // Same rule as in resolve: whichever of the two comes first wins, so an error after a successful
  // answer is dropped without notice.
  if (s_->done.exchange(true)) return;
  auto* r = webkit_script_message_reply_ref(s_->reply);
  post([r, e = std::move(error_text)] {
    webkit_script_message_reply_return_error_message(r, e.c_str());
    webkit_script_message_reply_unref(r);
  });
}

bool Responder::replied() const { return s_->done.load(); }

namespace {

// ---- built-in operations ----------------------------------------------------

std::string prop_string(JSCValue* obj, const char* name, bool* present = nullptr) {
  // Tells a missing property from an empty text, as both return "". A property of another type
  // also counts as not present: { label: 5 } reads the same as no label.
  if (present) *present = false;
  if (!obj || !jsc_value_is_object(obj)) return {};
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
    if (present) *present = true;
  }
  if (v) g_object_unref(v);
  return out;
}

// Gives nothing for a text such as "5": there is no conversion, so a caller can refuse an argument
// of the wrong type.
std::optional<double> prop_number(JSCValue* obj, const char* name) {
  if (!obj || !jsc_value_is_object(obj)) return std::nullopt;
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::optional<double> out;
  // The value is owned by this function, so the number is copied out before the release on the
  // next line.
  if (v && jsc_value_is_number(v)) out = jsc_value_to_double(v);
  if (v) g_object_unref(v);
  return out;
}

// Lists the windows in label order, as the map is sorted by label. One shown window called "main"
// gives [{"label":"main","visible":true}]; with no window the result is [].
std::string window_list_json() {
  std::string out = "[";
  bool first = true;
  for (auto& [label, w] : app().windows) {
    if (!first) out += ",";
    first = false;
    out += "{\"label\":" + json_quote(label) + ",\"visible\":" +
           (gtk_widget_get_visible(w->widget) ? "true" : "false") + "}";
  }
  return out + "]";
}

// Turns the lines written by note_milestone into one JSON object. "gtk-ready 1200" and "main-shown
// 1500" give {"gtk-ready":1200,"main-shown":1500}. Without the variable, or with a file that
// cannot be opened, the result is {}.
std::string timeline_json() {
  std::string path = g_getenv("LOOPKEEP_TIMELINE") ? g_getenv("LOOPKEEP_TIMELINE") : "";
  std::string out = "{";
  if (!path.empty()) {
    std::lock_guard lock(g_timeline_m);
    std::ifstream in(path);
    std::string name;
    long long ms;
    bool first = true;
    std::set<std::string> seen;
    // Reads a name and a number at a time and ends at the first pair that does not parse, so
    // milestone names must hold no spaces.
    while (in >> name >> ms) {
      // Only the first time of a name counts; a page loaded twice keeps the time of its first
      // load.
      if (!seen.insert(name).second) continue;
      if (!first) out += ",";
      first = false;
      out += json_quote(name) + ":" + std::to_string(ms);
    }
  }
  return out + "}";
}

std::optional<bool> prop_bool(JSCValue* obj, const char* name) {
  if (!obj || !jsc_value_is_object(obj)) return std::nullopt;
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::optional<bool> out;
  if (v && jsc_value_is_boolean(v)) out = jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  return out;
}

// A property as an owned value (null when absent); unref when done.
JSCValue* prop_value(JSCValue* obj, const char* name) {
  // Null and undefined are both reported as absent, so a page may pass an optional argument as
  // either.
  if (!obj || !jsc_value_is_object(obj)) return nullptr;
  JSCValue* v = jsc_value_object_get_property(obj, name);
  if (v && (jsc_value_is_undefined(v) || jsc_value_is_null(v))) {
    g_object_unref(v);
    return nullptr;
  }
  return v;
}

std::string env_or_empty(const char* name) {
  const char* v = g_getenv(name);
  return v ? v : "";
}

// ---- close requests ------------------------------------------------------

guint close_grace_ms() {
  if (app().opt.automation) {
    std::string v = env_or_empty("LOOPKEEP_TEST_CLOSE_GRACE_MS");
    if (!v.empty()) return guint(std::strtoul(v.c_str(), nullptr, 10));
  }
  return kCloseGraceMs;
}

// Offers a close to the window's page. True when the page holds it (it
// listens for close requests): it closes the window itself once done, and a
// timer closes it when the page never does.
bool offer_close(Window& w) {
  // With no listener the result is false and nothing has been done; the caller then closes the
  // window itself or lets GTK do so.
  if (!listens(w, kCloseRequestedEvent)) return false;
  deliver(w, kCloseRequestedEvent, "null");
  // One timer for a window: a second close request is delivered to the page again but does not
  // extend the time it has left.
  if (w.close_timer == 0) {
    w.close_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, close_grace_ms(),
        [](gpointer p) -> gboolean {
          // The timer carries the label, not the Window pointer, and looks the window up again, so
          // it finds nothing if the window has gone in the meantime.
          const auto* label = static_cast<std::string*>(p);
          if (Window* w = find(*label)) {
            // Cleared before the destruction below, as on_destroy would otherwise remove the very
            // source that is running now.
            w->close_timer = 0;
            std::printf("[Shell] page of \"%s\" did not close its window in time; closing it\n",
                        label->c_str());
            std::fflush(stdout);
            gtk_widget_destroy(w->widget);
          }
          return G_SOURCE_REMOVE;
        },
        new std::string(w.label), [](gpointer p) { delete static_cast<std::string*>(p); });
  }
  return true;
}

// ---- file dialogs ----------------------------------------------------------

struct DialogRun {
  Responder r;
  bool multiple = false;
  GtkFileChooserNative* dialog = nullptr;
};

// "*.json" matching any case: GTK 3 patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
  // "json" becomes "*.[jJ][sS][oO][nN]". Characters that have a meaning in a pattern are put in
  // brackets to stand for themselves, so "a?" becomes "*.[aA][?]"; digits, dots and the rest are
  // copied as they are.
  std::string p = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      p += '[';
      p += char(g_ascii_tolower(c));
      p += char(g_ascii_toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      p += '[';
      p += char(c);
      p += ']';
    } else {
      p += char(c);
    }
  }
  return p;
}

// Adds one chooser filter for each entry that has a list of extensions and passes over the others.
// No filters, or something that is not a list, leaves the chooser showing every file.
void add_filters(GtkFileChooser* chooser, JSCValue* options) {
  JSCValue* filters = prop_value(options, "filters");
  if (!filters || !jsc_value_is_array(filters)) {
    if (filters) g_object_unref(filters);
    return;
  }
  auto n = prop_number(filters, "length").value_or(0);
  // The length comes from the page, so at most 64 filters are read, and at most 64 extensions of
  // each, whatever it claims.
  for (guint i = 0; i < guint(n) && i < 64; ++i) {
    JSCValue* f = jsc_value_object_get_property_at_index(filters, i);
    JSCValue* exts = prop_value(f, "extensions");
    if (exts && jsc_value_is_array(exts)) {
      GtkFileFilter* filter = gtk_file_filter_new();
      std::string name = prop_string(f, "name");
      gtk_file_filter_set_name(filter, name.c_str());
      auto m = prop_number(exts, "length").value_or(0);
      for (guint j = 0; j < guint(m) && j < 64; ++j) {
        JSCValue* e = jsc_value_object_get_property_at_index(exts, j);
        if (e && jsc_value_is_string(e)) {
          char* t = jsc_value_to_string(e);
          std::string ext = t;
          g_free(t);
          // The extension "*" means every file and is added as it is; through any_case_pattern it
          // would become "*.[*]", which matches only names that end in a literal ".*".
          if (ext == "*") gtk_file_filter_add_pattern(filter, "*");
          else if (!ext.empty()) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
        }
        if (e) g_object_unref(e);
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating ref
    }
    if (exts) g_object_unref(exts);
    if (f) g_object_unref(f);
  }
  g_object_unref(filters);
}

// Replies with the chosen path(s): a text, a list of texts (multiple), or
// null when cancelled.
void reply_paths(const Responder& r, GSList* files, bool multiple) {
  // Two files with multiple set give ["/a","/b"]. Without multiple the first path is the whole
  // answer and the loop returns at once.
  std::string out = multiple ? "[" : "";
  bool first = true;
  for (GSList* it = files; it; it = it->next) {
    const char* path = static_cast<const char*>(it->data);
    // File names on Linux are bytes and need not be text, whereas JSON has to be. One such path
    // refuses the whole selection, so the page does not get a shorter list than the user chose.
    if (!g_utf8_validate(path, -1, nullptr)) {
      r.reject("The chosen path is not valid UTF-8 text");
      return;
    }
    if (!multiple) {
      r.resolve(json_quote(path));
      return;
    }
    if (!first) out += ",";
    first = false;
    out += json_quote(path);
  }
  if (!multiple) r.resolve("null");
  else r.resolve(out + "]");
}

// Called when the user accepts or dismisses the dialog. An accept that yields no file names is
// answered with null, just as a cancel is. After the reply, the names, the dialog and the record
// are released, so nothing may use run past this point.
void on_dialog_response(GtkNativeDialog* d, gint response, gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  GSList* files = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
  if (response == GTK_RESPONSE_ACCEPT && files) reply_paths(run->r, files, run->multiple);
  else run->r.resolve("null");
  g_slist_free_full(files, g_free);
  g_object_unref(run->dialog);
  delete run;
}

// Test hook (automation only): the answer of every dialog is the JSON value
// in the file LOOPKEEP_TEST_DIALOG_ANSWER_FILE names, read when the dialog
// is asked for (no file: cancelled). What the page asked is kept.
bool answer_dialog_for_test(const std::string& kind, JSCValue* options, const Responder& r) {
  // Returning false means the hook does not apply and a real dialog must be shown; returning true
  // means the page has been answered already.
  if (!app().opt.automation) return false;
  std::string file = env_or_empty("LOOPKEEP_TEST_DIALOG_ANSWER_FILE");
  if (file.empty()) return false;
  std::string options_json = "null";
  if (options) {
    char* j = jsc_value_to_json(options, 0);
    if (j) options_json = j;
    g_free(j);
  }
  // Recorded before the answer file is read, so a dialog that ends as cancelled is listed as well.
  app().dialog_requests.push_back("{\"kind\":" + json_quote(kind) + ",\"options\":" + options_json + "}");
  gchar* text = nullptr;
  if (!g_file_get_contents(file.c_str(), &text, nullptr, nullptr)) {
    r.resolve("null");
    return true;
  }
  if (!app().jsc) app().jsc = jsc_context_new();
  // Parsed and written out again instead of passed through, so that only valid JSON reaches the
  // page as an answer. g_strstrip works in place and returns the same pointer, which is why text
  // is freed afterwards.
  JSCValue* v = jsc_value_new_from_json(app().jsc, g_strstrip(text));
  g_free(text);
  char* j = v ? jsc_value_to_json(v, 0) : nullptr;
  if (j) r.resolve(j);
  else r.reject("test dialog answer is not JSON");
  g_free(j);
  if (v) g_object_unref(v);
  return true;
}

// Shows a native file chooser and returns at once; the reply comes later from on_dialog_response.
// The options are read completely before that, so their reference can be released here on either
// way out.
void run_dialog(Window& caller, bool save, JSCValue* args, const Responder& r) {
  JSCValue* options = prop_value(args, "options");
  if (answer_dialog_for_test(save ? "save" : "open", options, r)) {
    if (options) g_object_unref(options);
    return;
  }
  // The two flags have no meaning for a save dialog and are ignored there: one file name is
  // chosen.
  const bool directory = !save && prop_bool(options, "directory").value_or(false);
  const bool multiple = !save && prop_bool(options, "multiple").value_or(false);
  // A title that is given but empty is kept; the default text stands in only when the page gave
  // none.
  bool has_title = false;
  std::string title = prop_string(options, "title", &has_title);
  if (!has_title) title = save ? "Save" : directory ? "Select Folder" : "Open";
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* d = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(caller.widget), action, save ? "_Save" : directory ? "_Select" : "_Open",
      "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
  // Modal, with the calling window as its parent, so that window takes no input while the choice
  // is open.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  bool has_default = false;
  std::string def = prop_string(options, "defaultPath", &has_default);
  if (has_default && !def.empty()) {
    // An existing folder is opened as the start folder for either kind of dialog. Anything else is
    // taken as a file: one to preselect when opening, or a folder and a suggested name when
    // saving.
    if (g_file_test(def.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, def.c_str());
    } else if (save) {
      gchar* dir = g_path_get_dirname(def.c_str());
      gchar* base = g_path_get_basename(def.c_str());
      // For "/data/report.json" the folder is "/data" and the name "report.json". A bare
      // "report.json" has the folder ".", which would be the process's working directory, so the
      // chooser's own folder is left alone.
      if (def.find('/') != std::string::npos) gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_filename(chooser, def.c_str());
    }
  }
  add_filters(chooser, options);
  if (options) g_object_unref(options);
  // Holds a copy of the Responder; without it the last copy would go away with this call and the
  // page would be told that the command ended without a reply.
  auto* run = new DialogRun{r, multiple, d};
  g_signal_connect(d, "response", G_CALLBACK(on_dialog_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

// ---- opening addresses -------------------------------------------------------

void run_shell_open(JSCValue* args, const Responder& r) {
  bool present = false;
  std::string address = prop_string(args, "path", &present);
  // Only its presence matters, so the value is released at once. A null or undefined "with" counts
  // as not given.
  if (JSCValue* with = prop_value(args, "with")) {
    g_object_unref(with);
    r.reject("Opening an address with a named program is not supported");
    return;
  }
  // The test on present also refuses a path that is no string, which prop_string would otherwise
  // hand on as an empty address.
  if (!present || !shell_open_allowed(address)) {
    r.reject("Address refused: only mailto:, tel:, http:// and https:// addresses are opened");
    return;
  }
  if (app().opt.automation) {
    // Test hook: note the address in place of starting a browser.
    std::string log = env_or_empty("LOOPKEEP_TEST_OPEN_LOG");
    if (!log.empty()) {
      if (FILE* f = std::fopen(log.c_str(), "a")) {
        std::fprintf(f, "%s\n", address.c_str());
        std::fclose(f);
      }
      r.resolve("null");
      return;
    }
  }
  // The desktop's default handler for the address's scheme; no command line.
  auto* keep = new Responder(r);
  g_app_info_launch_default_for_uri_async(
      address.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* res, gpointer p) {
        std::unique_ptr<Responder> r(static_cast<Responder*>(p));
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri_finish(res, &err)) {
          r->resolve("null");
        } else {
          r->reject(std::string("Failed to open address: ") + (err ? err->message : "unknown error"));
          if (err) g_error_free(err);
        }
      },
      keep);
}

// Answers one built-in operation on the main thread. Returns false when the
// operation is unknown.
bool run_builtin(Window& caller, const std::string& op, JSCValue* args, const Responder& r) {
  // Window operations act on the calling window only: a page may name its
  // own label, never another window's.
  auto own = [&](auto op_fn) {
    // A label that is missing, or is not a string, means the calling window itself. One that is
    // given must match, and the refusal names both windows.
    bool present = false;
    std::string l = prop_string(args, "label", &present);
    if (present && l != caller.label) {
      r.reject("Window " + caller.label + " may act only on itself, not on window " + l);
      return;
    }
    op_fn(caller.label);
  };
  // A Status carries the error text, so one that holds a value is a failure and an empty one is
  // success, the reverse of how a plain bool would read.
  auto status_reply = [&](const Status& s) {
    if (s) r.reject(*s);
    else r.resolve("null");
  };
  if (op == "plugin:app|version") {
    r.resolve(json_quote(app().opt.version));
  } else if (op == "plugin:event|listen" || op == "plugin:event|unlisten") {
    std::string event = prop_string(args, "event");
    auto id = prop_number(args, "eventId");
    if (!valid_event_name(event)) {
      r.reject("invalid event name: " + event);
      return true;
    }
    if (!id) {
      // The first 7 characters are "plugin:", so the message names the command as "event|listen".
      r.reject("invalid args `eventId` for command `" + op.substr(7) + "`");
      return true;
    }
    if (op == "plugin:event|listen") {
      // Registered before the queue is flushed. Both happen in one turn of the main thread, so no
      // event can slip in between, and one emitted later is delivered directly.
      caller.listeners[event].insert(*id);
      flush_pending(caller, event);
    } else {
      auto it = caller.listeners.find(event);
      if (it != caller.listeners.end()) {
        // Removing an unknown id or event is no error; the page gets null either way, so unlisten
        // may be repeated.
        it->second.erase(*id);
        if (it->second.empty()) caller.listeners.erase(it);
      }
    }
    r.resolve("null");
  } else if (op == "plugin:window|show") {
    own([&](const std::string& l) { status_reply(show_window(l)); });
  } else if (op == "plugin:window|close") {
    own([&](const std::string& l) { status_reply(close_window(l)); });
  } else if (op == "plugin:dialog|open" || op == "plugin:dialog|save") {
    run_dialog(caller, op == "plugin:dialog|save", args, r);
  } else if (op == "plugin:shell|open") {
    run_shell_open(args, r);
  } else if (app().opt.automation && op == "plugin:lk-test|emit") {
    // Test-only: lets an end-to-end test make the back end emit an event.
    status_reply(emit(prop_string(args, "event"), prop_string(args, "payload")));
  } else if (app().opt.automation && op == "plugin:lk-test|windows") {
    r.resolve(window_list_json());
  } else if (app().opt.automation && op == "plugin:lk-test|timeline") {
    r.resolve(timeline_json());
  } else if (app().opt.automation && op == "plugin:lk-test|request_close") {
    // As if the user closed the window named (by its title bar).
    Window* w = find(prop_string(args, "label"));
    // The window named may be another than the caller, unlike in the window operations above: this
    // branch is reached under automation only.
    if (!w) {
      r.reject("window not found: " + prop_string(args, "label"));
      return true;
    }
    if (!offer_close(*w)) gtk_widget_destroy(w->widget);
    r.resolve("null");
  } else if (app().opt.automation && op == "plugin:lk-test|dialog_requests") {
    std::string out = "[";
    for (std::size_t i = 0; i < app().dialog_requests.size(); ++i)
      out += (i ? "," : "") + app().dialog_requests[i];
    r.resolve(out + "]");
  } else {
    // The caller answers the page in this case; each branch above sees to its own reply.
    return false;
  }
  return true;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // From here on each way out answers the page: by resolve or reject, or, when the last copy of r
  // goes away unanswered, by the destructor of the state.
  auto state = std::make_shared<Responder::State>();
  state->reply = webkit_script_message_reply_ref(reply);
  Responder r(state);
  // Only the app's own top-level pages are answered; navigation elsewhere is
  // refused anyway, so this holds even for a page that was replaced.
  if (!is_own_uri(webkit_web_view_get_uri(w->view))) {
    r.reject("Calls are answered only for the app's own pages");
    return TRUE;
  }
  // A message that is no object, or whose cmd is no string, gives an empty name and is refused
  // below.
  std::string cmd = prop_string(value, "cmd");
  JSCValue* args = jsc_value_is_object(value) ? jsc_value_object_get_property(value, "args") : nullptr;
  // Arguments left out, null or undefined reach the handler as an empty object, so it can parse
  // the text as JSON in each case.
  std::string args_json = "{}";
  if (args && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
    char* j = jsc_value_to_json(args, 0);
    if (j) args_json = j;
    g_free(j);
  }
  if (cmd.empty()) {
    r.reject("invalid message: no command name");
  } else if (cmd.rfind("plugin:", 0) == 0) {
    // Test hooks exist only under automation and are open to every window
    // there; everything else needs the calling window's grant.
    const bool test_hook = app().opt.automation && cmd.rfind("plugin:lk-test|", 0) == 0;
    // The grant is checked before the operation is looked up, so a window without it gets the same
    // refusal whether or not the operation exists.
    if (!test_hook && !builtin_allowed(w->label, cmd)) r.reject(acl_refusal(cmd));
    else if (!run_builtin(*w, cmd, args, r)) r.reject("Command " + cmd + " not found");
  } else {
    CommandHandler h;
    {
      // The handler is copied under the lock and called after it is released, so a handler that
      // calls set_command_handler or takes long cannot block on this mutex.
      std::lock_guard lock(app().m);
      h = app().command_handler;
    }
    // The handler may keep its copy of the Responder and answer later from another thread; this
    // function does not wait for it.
    if (h) h(Invocation{w->label, cmd, args_json}, r);
    else r.reject("Command " + cmd + " not found");
  }
  // Released only after the command has run, because the built-in operations read their arguments
  // straight from this value. What they need later they have copied.
  if (args) g_object_unref(args);
  return TRUE;
}

// ---- page and file requests -----------------------------------------------

void finish_bytes(WebKitURISchemeRequest* req, std::vector<std::uint8_t>&& body,
                  const std::string& type) {
  // The vector moves to the heap so that its bytes can be served without a copy. The GBytes owns
  // it from here, and the free function deletes it once the last reader, which may be the engine's
  // stream, has let go.
  auto* vec = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      vec->data(), vec->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      vec);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  webkit_uri_scheme_response_set_content_type(resp, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  // The engine holds references of its own by now; these three lines only give back the ones made
  // here.
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Streams an open file: the stream owns (and closes) the descriptor.
void finish_stream(WebKitURISchemeRequest* req, AssetFile& file) {
  GInputStream* stream = g_unix_input_stream_new(file.fd, TRUE);
  // The stream closes the descriptor when it ends, so the record must not name it any longer: a
  // second close could hit an unrelated file that has since got the same number.
  file.fd = -1;
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, file.size);
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  webkit_uri_scheme_response_set_content_type(resp, file.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  soup_message_headers_append(headers, "Content-Type", file.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

void finish_error(WebKitURISchemeRequest* req, const std::string& text) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(req, err);
  g_error_free(err);
}

void on_page_request(WebKitURISchemeRequest* req, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(req);
  std::string prefix = kOrigin;
  if (!is_own_uri(uri.c_str())) {
    finish_error(req, "asset not found: " + uri);
    return;
  }
  std::string path = uri.substr(prefix.size());
  if (path.empty() || path[0] != '/') path = "/" + path;
  // Keeps the request alive while a worker looks the asset up; the posted work gives the reference
  // back after it has answered, on the main thread.
  g_object_ref(req);
  // Finding the asset, and any decoding of it, happens on the pool so that the windows stay
  // responsive; the result returns by post because the request may be finished only on the main
  // thread.
  app().io_pool->spawn([req, path] {
    auto served = assets::resolve(app().opt.assets ? *app().opt.assets : assets::AssetTable{}, path);
    // A std::function must be copyable, so the result is shared instead of moved into it. Its body
    // can still be moved out when the answer is sent.
    auto shared = std::make_shared<std::optional<assets::Served>>(std::move(served));
    post([req, path, shared] {
      if (*shared) finish_bytes(req, std::move((*shared)->body), (*shared)->content_type);
      else finish_error(req, "asset not found: " + assets::normalize_request_path(path));
      g_object_unref(req);
    });
  });
}

void on_file_request(WebKitURISchemeRequest* req, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(req);
  if (uri.rfind(kAssetPrefix, 0) != 0) {
    finish_error(req, "asset address refused: " + uri);
    return;
  }
  std::string encoded = uri.substr(std::strlen(kAssetPrefix));
  auto cut = encoded.find_first_of("?#");
  // "pic.png?v=2" is cut to "pic.png". Percent escapes are left in place for the handler, which
  // gets the path still encoded.
  if (cut != std::string::npos) encoded.resize(cut);
  AssetFileHandler handler;
  {
    std::lock_guard lock(app().m);
    handler = app().asset_handler;
  }
  g_object_ref(req);
  app().io_pool->spawn([req, encoded, handler] {
    // This text is used when no handler is set. A handler gets the string to write its own reason
    // into, and that reason goes both to the log and to the page.
    std::string error = "no local files are served";
    std::optional<AssetFile> file;
    if (handler) file = handler(encoded, error);
    if (!file) {
      std::printf("[Shell] asset request refused: %s\n", error.c_str());
      std::fflush(stdout);
    }
    auto shared = std::make_shared<std::optional<AssetFile>>(std::move(file));
    post([req, shared, error] {
      // An absent file is an error, a descriptor of 0 or more is streamed, and a negative one
      // means that the contents are already in bytes.
      if (!*shared) finish_error(req, error);
      else if ((*shared)->fd >= 0) finish_stream(req, **shared);
      else finish_bytes(req, std::move((*shared)->bytes), (*shared)->content_type);
      g_object_unref(req);
    });
  });
}

// ---- window signals ---------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // Returning TRUE says that the decision has been made here; FALSE leaves it to the engine, which
  // then goes on as usual. So only refusals are handled, and the shell's own pages take the
  // default way.
  auto* w = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    std::printf("[Shell] refused a new window from \"%s\"\n", w->label.c_str());
    std::fflush(stdout);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    // A request without an address is refused as well, since is_own_uri is false for null.
    if (!is_own_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      std::printf("[Shell] refused navigation of \"%s\" away from the app's pages\n",
                  w->label.c_str());
      std::fflush(stdout);
      return TRUE;
    }
  }
  return FALSE;
}

// Null means that no view is made, so a script that opens a window gets none; windows come from
// create_window alone.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Depends on data_dir, so init must have set that before the first use.
std::string background_file() { return app().data_dir + "/window-background"; }

void on_background_read(GObject* obj, GAsyncResult* res, gpointer) {
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(obj), res, nullptr);
  // No value means that the script failed or the page went away meanwhile; the stored colour then
  // stays as it was.
  if (!v) return;
  char* s = jsc_value_is_string(v) ? jsc_value_to_string(v) : nullptr;
  GdkRGBA rgba;
  // Takes opaque colours only. A page that sets no background reports a fully transparent one,
  // "rgba(0, 0, 0, 0)", and painting that would undo the colour remembered from before.
  if (s && gdk_rgba_parse(&rgba, s) && rgba.alpha > 0.99) {
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(obj), &rgba);
    auto& a = app();
    // The file is written only when the colour differs from the known one, so loading the same
    // page again costs no write.
    if (!gdk_rgba_equal(&rgba, &a.background)) {
      a.background = rgba;
      char* text = gdk_rgba_to_string(&rgba);
      g_file_set_contents(background_file().c_str(), text, -1, nullptr);
      g_free(text);
    }
  }
  g_free(s);
  g_object_unref(v);
}

void on_first_paint(GObject* obj, GAsyncResult* res, gpointer) {
  JSCValue* v =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(obj), res, nullptr);
  if (!v) return;
  // The script may return null instead of a time; then no line is added.
  if (jsc_value_is_number(v)) {
    std::lock_guard lock(g_timeline_m);
    if (const char* path = g_getenv("LOOPKEEP_TIMELINE")) {
      if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "splash-first-paint %lld\n", (long long)jsc_value_to_double(v));
        std::fclose(f);
      }
    }
  }
  g_object_unref(v);
}

// Follows a page from commit to finish. The listeners are dropped at the commit, before the new
// document can register its own; dropping them at the finish would throw away those it had
// registered while loading.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (ev == WEBKIT_LOAD_COMMITTED) {
    // A new document: its listeners are gone; held events stay for it.
    w->listeners.clear();
  } else if (ev == WEBKIT_LOAD_FINISHED) {
    note_milestone(w->label + "-loaded");
    // Remember the page's colour so the next start paints it before the
    // first frame. A fixed script; nothing of the page goes into it.
    webkit_web_view_evaluate_javascript(
        view, "getComputedStyle(document.documentElement).backgroundColor", -1, nullptr, nullptr,
        nullptr, on_background_read, nullptr);
    // Measured for the splash screen only, and only when a timeline is being kept. The script
    // returns the paint time if it is known already, otherwise it waits for the next frame and
    // falls back to the time of that frame.
    if (w->label == "splashscreen" && g_getenv("LOOPKEEP_TIMELINE")) {
      webkit_web_view_call_async_javascript_function(
          view,
          "const get = () => { const e = performance.getEntriesByName('first-contentful-paint')[0]"
          " || performance.getEntriesByName('first-paint')[0];"
          " return e ? performance.timeOrigin + e.startTime : null; };"
          "const now = get(); if (now !== null) return now;"
          "return await new Promise(resolve => requestAnimationFrame(() =>"
          " resolve(get() ?? performance.timeOrigin + performance.now())));",
          -1, nullptr, nullptr, "loopkeep://localhost/__shell/timeline", nullptr, on_first_paint,
          nullptr);
    }
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  std::printf("[Shell] page of \"%s\" failed to load (%s): %s\n",
              static_cast<Window*>(data)->label.c_str(), uri ? uri : "", error ? error->message : "");
  std::fflush(stdout);
  // FALSE lets the engine go on with its own handling, its error page included; this handler only
  // leaves a line in the output.
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  std::printf("[Shell] web process of \"%s\" ended (%s)\n", static_cast<Window*>(data)->label.c_str(),
              reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
  std::fflush(stdout);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  // TRUE: the page holds the close and decides.
  return offer_close(*static_cast<Window*>(data)) ? TRUE : FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  // Reached when the page's script closes its window. It destroys without offering the close
  // again, so a page that held a close request can end it this way and is not asked a second time.
  destroy_window(static_cast<Window*>(data)->label);
}

// Runs for each window that goes away, whatever started it: the user, the page, the close timer or
// a restart. It takes the window out of the map, so find no longer returns it, and the last one to
// go ends the main loop.
void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::string label = w->label;
  if (w->close_timer) {
    // The timer would find no window by its label, but if one with the same label were created in
    // time it would close that one.
    g_source_remove(w->close_timer);
    w->close_timer = 0;
  }
  note_milestone(label + "-closed");
  // The Window record goes later: signal handlers of this destruction may
  // still be running with it.
  auto& wins = app().windows;
  auto it = wins.find(label);
  if (it != wins.end()) {
    // Ownership leaves the map without deleting the record; the idle callback below deletes it.
    Window* raw = it->second.release();
    wins.erase(it);
    g_idle_add(
        [](gpointer p) -> gboolean {
          delete static_cast<Window*>(p);
          return G_SOURCE_REMOVE;
        },
        raw);
  }
  if (wins.empty() && app().running) gtk_main_quit();
}

// Builds the script that sets up window.__LOOP_KEEP__ before any script of the page runs. The page
// uses invoke to send commands and on and off to keep its handlers; deliver is what the shell
// calls for each event.
std::string user_script_for(const std::string& label) {
  // Marks the page's global scope as running inside the shell and keeps the
  // page's event listeners. Label and test flags are our own values, quoted
  // as JSON; nothing from a page or an event is ever put into script text.
  std::string flags = app().opt.automation ? app().opt.test_flags_json : "{}";
  // The script leaves at once if the object exists already, so handlers are not lost to a second
  // injection. deliver goes through a copy of the handlers, so one that removes itself does not
  // disturb the round, and catches what each throws, so the others still run.
  return "(() => {\n"
         "  if (window.__LOOP_KEEP__) return;\n"
         "  const handlers = new Map();\n"
         "  const label = " + json_quote(label) + ";\n"
         "  const shell = {\n"
         "    label,\n"
         "    testFlags: Object.freeze(" + flags + "),\n"
         "    invoke(cmd, args) {\n"
         "      return window.webkit.messageHandlers." + kMessageHandler +
         ".postMessage({ cmd, args: args ?? {} });\n"
         "    },\n"
         "    on(event, id, fn) {\n"
         "      if (!handlers.has(event)) handlers.set(event, new Map());\n"
         "      handlers.get(event).set(id, fn);\n"
         "    },\n"
         "    off(event, id) {\n"
         "      const m = handlers.get(event);\n"
         "      if (m) { m.delete(id); if (m.size === 0) handlers.delete(event); }\n"
         "    },\n"
         "    deliver(event, payloadText) {\n"
         "      let payload = null;\n"
         "      try { payload = JSON.parse(payloadText); } catch (e) { console.error('[Shell] bad event payload', event); return; }\n"
         "      const m = handlers.get(event);\n"
         "      if (!m) return;\n"
         "      for (const [id, fn] of [...m]) {\n"
         "        try { fn({ event, id, payload, windowLabel: label }); } catch (e) { console.error(e); }\n"
         "      }\n"
         "    },\n"
         "  };\n"
         "  Object.defineProperty(window, '__LOOP_KEEP__', { value: Object.freeze(shell) });\n"
         "})();\n";
}

}  // namespace

// ---- public API ---------------------------------------------------------------

void post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                  free_posted);
}

// Compares with the thread that called init. Before init no thread matches, so on_main would post
// and wait even on the main thread; no window function may be called that early.
bool on_main_thread() { return std::this_thread::get_id() == app().main_thread; }

void set_command_handler(CommandHandler handler) {
  std::lock_guard lock(app().m);
  app().command_handler = std::move(handler);
}

void set_asset_file_handler(AssetFileHandler handler) {
  // Workers and the main thread copy the handler under this same lock, so a call already under way
  // goes on with the one it copied.
  std::lock_guard lock(app().m);
  app().asset_handler = std::move(handler);
}

// Accepts "app:state/changed-1" and refuses "a b", "a.b" and an empty name. The check is by byte
// and ASCII only, so a letter such as "é" is refused too.
bool valid_event_name(const std::string& event) {
  if (event.empty()) return false;
  for (unsigned char c : event)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

// Checks both texts on the calling thread, so the caller learns of a bad one at once. Success
// means delivered or queued on the main thread, and only queued for it elsewhere; it does not say
// that a page has handled the event.
Status emit(const std::string& event, const std::string& payload_json) {
  if (!valid_event_name(event)) return "invalid event name: " + event;
  if (!g_utf8_validate(payload_json.data(), gssize(payload_json.size()), nullptr))
    return "event payload is not UTF-8 text";
  if (on_main_thread()) emit_on_main(event, payload_json);
  else post([event, payload_json] { emit_on_main(event, payload_json); });
  return std::nullopt;
}

Status create_window(const WindowSpec& spec) {
  // The spec is captured by value because the work may run on another thread than the caller's.
  return on_main([spec]() -> Status {
    auto& a = app();
    // Labels are the key of the window map and of the pages' permissions, so a second window with
    // the same one is refused before anything is built.
    if (find(spec.label)) return "a window labelled " + spec.label + " already exists";
    auto w = std::make_unique<Window>();
    w->label = spec.label;
    w->ucm = webkit_user_content_manager_new();
    std::string script = user_script_for(spec.label);
    // The shell object is put only into top-level documents on the shell's own origin; frames
    // inside a page do not get it.
    const char* allow[] = {"loopkeep://localhost/*", nullptr};
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                  allow, nullptr);
    webkit_user_content_manager_add_script(w->ucm, us);
    webkit_user_script_unref(us);
    webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm, kMessageHandler,
                                                                          nullptr);
    // Like the handlers further down, this one gets the plain record pointer. The record stays at
    // the same address when its unique_ptr moves into the map, so the pointer remains right.
    g_signal_connect(w->ucm, "script-message-with-reply-received::loopkeep",
                     G_CALLBACK(on_script_message), w.get());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, a.opt.console_to_stdout);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", a.ctx,
                                           "user-content-manager", w->ucm, "settings", settings,
                                           "is-controlled-by-automation", a.opt.automation, nullptr));
    g_object_unref(settings);
    // Painted before the page has loaded, with the colour remembered from the last start, so the
    // window does not flash in another one.
    webkit_web_view_set_background_color(w->view, &a.background);

    GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    w->widget = GTK_WIDGET(win);
    gtk_window_set_title(win, spec.title.c_str());
    gtk_window_set_decorated(win, spec.decorated);
    gtk_window_set_keep_above(win, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, spec.skip_taskbar);
    gtk_window_set_accept_focus(win, TRUE);
    gtk_window_set_focus_on_map(win, spec.focused);
    if (spec.splash) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(win, spec.width, spec.height);
    gtk_window_set_resizable(win, spec.resizable);
    // GTK sizes a window that cannot be resized by what its content asks for and not by the
    // default size, so here the view itself has to ask for it.
    if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.width, spec.height);
    if (spec.min_size) {
      GdkGeometry g{};
      g.min_width = spec.min_size->first;
      g.min_height = spec.min_size->second;
      gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
    // Files dropped onto a window change nothing.
    gtk_drag_dest_unset(GTK_WIDGET(w->view));

    // The handlers are connected before the load below, so the first navigation already goes
    // through on_decide_policy and its load events are seen.
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
    g_signal_connect(w->view, "create", G_CALLBACK(on_create), w.get());
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
    g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w.get());
    g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w.get());
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     w.get());
    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete_event), w.get());
    g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w.get());

    std::string uri = std::string(kOrigin) + "/" + spec.page;
    webkit_web_view_load_uri(w->view, uri.c_str());
    gtk_widget_show(GTK_WIDGET(w->view));
    Window* raw = w.get();
    // From here the map owns the record and w is empty, which is why raw is taken one line
    // earlier.
    a.windows[spec.label] = std::move(w);
    if (spec.visible) {
      gtk_widget_show(raw->widget);
      raw->shown_once = true;
      note_milestone(spec.label + "-shown");
    }
    return std::nullopt;
  });
}

bool window_exists(const std::string& label) {
  return on_main([label] { return find(label) != nullptr; });
}

std::optional<bool> window_visible(const std::string& label) {
  // Nothing is returned for an unknown label, which a caller can tell apart from a window that
  // exists but is hidden.
  return on_main([label]() -> std::optional<bool> {
    Window* w = find(label);
    if (!w) return std::nullopt;
    return bool(gtk_widget_get_visible(w->widget));
  });
}

namespace {
// Looks up the window and runs f on it in one go on the main thread, so it cannot be destroyed
// between the two. An unknown label becomes the error text and f is not called.
template <class F>
Status with_window(const std::string& label, F f) {
  return on_main([label, f]() -> Status {
    Window* w = find(label);
    if (!w) return "window not found: " + label;
    return f(*w);
  });
}
}  // namespace

Status show_window(const std::string& label) {
  return with_window(label, [](Window& w) -> Status {
    gtk_widget_show(w.widget);
    // The milestone marks the first showing only; a window that is hidden and shown again adds no
    // second line.
    if (!w.shown_once) {
      w.shown_once = true;
      note_milestone(w.label + "-shown");
    }
    return std::nullopt;
  });
}

Status hide_window(const std::string& label) {
  return with_window(label, [](Window& w) -> Status {
    gtk_widget_hide(w.widget);
    return std::nullopt;
  });
}

Status focus_window(const std::string& label) {
  return with_window(label, [](Window& w) -> Status {
    gtk_window_present(GTK_WINDOW(w.widget));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
    return std::nullopt;
  });
}

Status unminimize_window(const std::string& label) {
  return with_window(label, [](Window& w) -> Status {
    gtk_window_deiconify(GTK_WINDOW(w.widget));
    return std::nullopt;
  });
}

Status set_window_title(const std::string& label, const std::string& title) {
  return with_window(label, [title](Window& w) -> Status {
    gtk_window_set_title(GTK_WINDOW(w.widget), title.c_str());
    return std::nullopt;
  });
}

// Closes as the title bar would: a page that listens for the close request may hold it, and
// success then means that it was asked, not that the window is gone. destroy_window does not ask.
Status close_window(const std::string& label) {
  return with_window(label, [](Window& w) -> Status {
    if (!offer_close(w)) gtk_widget_destroy(w.widget);
    return std::nullopt;
  });
}

Status destroy_window(const std::string& label) {
  return with_window(label, [](Window& w) -> Status {
    gtk_widget_destroy(w.widget);
    return std::nullopt;
  });
}

Status set_window_icon(const std::string& label, const std::vector<std::uint8_t>& rgba, int width,
                       int height) {
  // Four bytes a pixel without padding: a 32 by 32 icon must have exactly 4096. The sides are
  // tested first because a negative one would turn into a huge size in the product.
  if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4)
    return std::string("icon pixel data does not match its size");
  return with_window(label, [rgba, width, height](Window& w) -> Status {
    // A copy of the pixels that the pixbuf keeps a reference to, so it does not depend on the
    // captured vector, which goes away with this call.
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height,
                                              width * 4);
    g_bytes_unref(bytes);
    if (!pb) return std::string("icon could not be made");
    gtk_window_set_icon(GTK_WINDOW(w.widget), pb);
    g_object_unref(pb);
    return std::nullopt;
  });
}

std::vector<std::string> window_labels() {
  return on_main([] {
    std::vector<std::string> out;
    for (auto& [label, w] : app().windows) out.push_back(label);
    return out;
  });
}

// Milliseconds since the Unix epoch, rounded down from microseconds: 1500999 becomes 1500. The
// wall clock is used so that the times can be compared with performance.timeOrigin, which the
// page's paint time is based on.
std::int64_t epoch_ms() { return g_get_real_time() / 1000; }

void note_milestone(const std::string& name) {
  const char* path = g_getenv("LOOPKEEP_TIMELINE");
  // An unset or empty variable turns the timeline off, so callers need no check of their own.
  if (!path || !*path) return;
  std::lock_guard lock(g_timeline_m);
  // Opened for appending and closed for each line, so the times noted so far are in the file even
  // if the process ends early.
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %lld\n", name.c_str(), (long long)epoch_ms());
    std::fclose(f);
  }
}

namespace {

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  // WebDriver asks for a browsing context to drive: hand it one of ours.
  for (const char* label : {"main", "splashscreen", "help"})
    if (Window* w = find(label)) return w->view;
  // Reached when none of the three windows exists; the session then gets no view to drive.
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app().opt.product_name.c_str());
  webkit_application_info_set_version(info, 1, 26, 22);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

}  // namespace

// Sets up all that the other functions rely on, and must run on the thread that will later call
// run. When the display cannot be opened it returns false with the reason in error; the pool and
// the web context do not exist then, so no window may be created.
bool init(const Options& options, int* argc, char*** argv, std::string& error) {
  auto& a = app();
  a.opt = options;
  // Recorded before anything else can ask on_main_thread.
  a.main_thread = std::this_thread::get_id();
  if (auto path = desktop::own_program_path()) a.program_path = *path;
  if (!gtk_init_check(argc, argv)) {
    error = "cannot open the display";
    return false;
  }
  note_milestone("gtk-ready");
  a.io_pool = new sync::WorkerPool(2, 8);

  a.data_dir = std::string(g_get_user_data_dir()) + "/" + options.identifier;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + options.identifier;
  // Readable by the user alone, as the engine keeps the pages' data under this folder. An existing
  // folder keeps the mode it has.
  g_mkdir_with_parents(a.data_dir.c_str(), 0700);
  gchar* bg = nullptr;
  if (g_file_get_contents(background_file().c_str(), &bg, nullptr, nullptr)) {
    GdkRGBA rgba;
    // A file that holds no valid colour leaves the built-in one in place.
    if (gdk_rgba_parse(&rgba, g_strstrip(bg))) a.background = rgba;
    g_free(bg);
  }

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", a.data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  a.ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(a.ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // The pages' language (navigator.language) follows the user's locale.
  std::vector<std::string> langs;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) {
    std::string l = *n;
    // For the locale de_DE.UTF-8 GLib lists "de_DE.UTF-8", "de_DE", "de.UTF-8", "de" and "C". The
    // entries with an encoding and the "C" fall out here, and the rest become "de-DE" and "de",
    // the form that web pages expect.
    if (l == "C" || l == "POSIX" || l.find_first_of(".@") != std::string::npos) continue;
    for (auto& c : l) c = c == '_' ? '-' : c;
    langs.push_back(l);
  }
  if (!langs.empty()) {
    std::vector<const gchar*> list;
    // These pointers refer into langs, so it must not change until the call below has copied the
    // list, which ends with a null.
    for (const auto& l : langs) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(a.ctx, list.data());
  }

  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(a.ctx);
  for (const char* scheme : {kScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(sm, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme);
  }
  // Done before any window exists, as a page could not be loaded from a scheme that the context
  // does not know yet.
  webkit_web_context_register_uri_scheme(a.ctx, kScheme, on_page_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(a.ctx, kAssetScheme, on_file_request, nullptr, nullptr);

  note_milestone("context-ready");
  if (options.automation) {
    webkit_web_context_set_automation_allowed(a.ctx, TRUE);
    g_signal_connect(a.ctx, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  return true;
}

// Closes the windows without asking their pages and lets run start the program again. It only
// posts the work, so it may be called from any thread and returns before a window has closed.
void request_restart() {
  post([] {
    auto& a = app();
    a.restart = true;
    // The widgets are collected first: each destruction makes on_destroy erase an entry from the
    // map, which would break a loop over the map itself.
    std::vector<GtkWidget*> widgets;
    for (auto& [label, w] : a.windows) widgets.push_back(w->widget);
    for (GtkWidget* w : widgets) gtk_widget_destroy(w);
    if (a.windows.empty() && a.running) gtk_main_quit();
  });
}

// Blocks until the last window has gone. True means an ordinary end; false means that a restart
// was asked for and could not be carried out.
bool run() {
  auto& a = app();
  a.running = true;
  // With no window there would be no destruction to end the loop, so it is not entered at all.
  if (!a.windows.empty()) gtk_main();
  a.running = false;
  if (!a.restart) return true;
  // The same executable (by its own path, not looked up again) with the
  // same arguments, as a process of its own; this one then ends at once,
  // without exit handlers, while workers may still hold state.
  if (a.program_path.empty()) {
    lk::log::error("Shell", "restart failed: cannot read the program's path");
    return false;
  }
  std::vector<std::string> args = a.opt.argv;
  // By convention the first argument is the program's own name, so an empty list gets the path in
  // its place.
  if (args.empty()) args.push_back(a.program_path);
  const lk::Status started = desktop::replace_process(a.program_path, args);
  // Reached only if the new program did not start: replace_process does not come back when it
  // succeeds.
  lk::log::error("Shell", "restart failed: " + started.error());
  return false;
}

}  // namespace lk::shell
