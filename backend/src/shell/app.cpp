// The application: its state, start-up (GTK, the shared web context, the
// automation hook-up), the event loop and the restart.
#include "shell/app.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "base/log.hpp"
#include "base/version.hpp"
#include "platform/desktop/process.hpp"
#include "platform/dirs/base_dirs.hpp"
#include "platform/glib/ref.hpp"
#include "record/uuid.hpp"
#include "shell/schemes.hpp"
#include "shell/timeline.hpp"
#include "shell/webkit_ref.hpp"
#include "shell/window_signals.hpp"
#include "sync/worker_pool.hpp"

namespace lk::shell {

App& app() {
  static App* a = new App();  // never destroyed: work may still run at exit
  return *a;
}

bool is_own_uri(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  std::string_view o(kOrigin);
  return u.substr(0, o.size()) == o &&
         (u.size() == o.size() || u[o.size()] == '/' || u[o.size()] == '?' || u[o.size()] == '#');
}

// Ending on a signal, the main window's close is the last step: the other
// windows hold nothing to save.
bool loop_done() { return app().windows.empty() || (app().ending && !find_window("main")); }

std::string background_file() { return app().data_dir + "/window-background"; }

std::string env_or_empty(const char* name) {
  const char* v = g_getenv(name);
  return v ? v : "";
}

void append_line(const std::string& path, std::string_view line) {
  FILE* f = std::fopen(path.c_str(), "a");
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

void set_command_handler(CommandHandler handler) {
  std::lock_guard lock(app().m);
  app().command_handler = std::move(handler);
}

void set_argument_limits(ArgumentLimits limits) {
  std::lock_guard lock(app().m);
  app().argument_limits = std::move(limits);
}

void set_asset_file_handler(AssetFileHandler handler) {
  std::lock_guard lock(app().m);
  app().asset_handler = std::move(handler);
}

namespace {

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  // WebDriver asks for a browsing context to drive: hand it one of ours.
  for (const char* label : {"main", "splashscreen", "help"})
    if (Window* w = find_window(label)) return w->view;
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  ApplicationInfo info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), app().opt.product_name.c_str());
  webkit_application_info_set_version(info.get(), lk::version::kMajor, lk::version::kMinor, lk::version::kPatch);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// The pages' language (navigator.language) follows the user's locale.
void set_page_languages(WebKitWebContext* ctx) {
  std::vector<std::string> langs;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) {
    std::string l = *n;
    if (l == "C" || l == "POSIX" || l.find_first_of(".@") != std::string::npos) continue;
    for (auto& c : l) c = c == '_' ? '-' : c;
    langs.push_back(l);
  }
  if (langs.empty()) return;
  std::vector<const gchar*> list;
  for (const auto& l : langs) list.push_back(l.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(ctx, list.data());
}

// The colour the last page had, so the first frame is not a flash of white.
void read_background() {
  glib::Owned<gchar> text;
  if (!g_file_get_contents(background_file().c_str(), text.out(), nullptr, nullptr)) return;
  GdkRGBA rgba;
  if (gdk_rgba_parse(&rgba, g_strstrip(text.get()))) app().background = rgba;
}

void on_activate(GApplication*, gpointer) { bring_forward(); }

// A launch that cannot take the library's lock asks for us by this name.
// Without a session bus GLib goes on unregistered; a name some other
// process answers on (it would have to hold no lock of ours) leaves this
// one off the bus, running all the same.
void register_application(const std::string& id) {
  auto& a = app();
  a.gtk_app = gtk_application_new(id.c_str(), GApplicationFlags(0));
  g_signal_connect(a.gtk_app, "activate", G_CALLBACK(on_activate), nullptr);
  glib::Error err;
  if (!g_application_register(G_APPLICATION(a.gtk_app), nullptr, err.out())) {
    lk::log::error("Shell", "cannot register " + id + " on the session bus: " + err.message());
  } else if (g_application_get_is_remote(G_APPLICATION(a.gtk_app))) {
    lk::log::error("Shell", "another process answers as " + id + " on the session bus");
  } else {
    return;
  }
  g_object_unref(a.gtk_app);
  a.gtk_app = nullptr;
}

// Gives the bus name up before a restart, so the next process takes it and
// a launch in between finds no one answering for a program that is ending.
void release_bus_name() {
  auto& a = app();
  if (!a.gtk_app) return;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(a.gtk_app));
  if (!bus) return;
  glib::Variant reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", a.opt.application_id.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
}

// A logout, a shutdown or Ctrl+C in a terminal closes the main window as
// the user would: its page saves the library and then closes it, within the
// bound every held close has, and the program quits. Without a main window,
// or with a page that does not hold closes (not loaded yet), it quits at
// once. A later signal changes nothing: the bound still ends the wait, and
// a logout that sends two signals must not cut the save short.
gboolean on_end_signal(gpointer name) {
  auto& a = app();
  if (a.ending) {
    lk::log::info("Shell", std::string(static_cast<const char*>(name)) + " while closing the main window; the close goes on");
    return G_SOURCE_CONTINUE;
  }
  a.ending = true;
  Window* main = find_window("main");
  lk::log::info("Shell", std::string(static_cast<const char*>(name)) +
                             (main ? ": closing the main window, then quitting" : ": quitting"));
  if (main) request_close(*main);
  else if (a.running) gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

void end_on_signals() {
  g_unix_signal_add(SIGTERM, on_end_signal, const_cast<char*>("SIGTERM"));
  g_unix_signal_add(SIGINT, on_end_signal, const_cast<char*>("SIGINT"));
  g_unix_signal_add(SIGHUP, on_end_signal, const_cast<char*>("SIGHUP"));
}

}  // namespace

void tune_script_engine() {
  // A library page keeps its items live: some 150 MB of script heap at
  // 100,000 items. With 16 GB of memory or more the engine lets its heap
  // grow to four times what the last collection left live, and its partial
  // collections keep what outlived a frame of scrolling until a full one,
  // which a scroll through the library did not reach: the web process ended
  // it some 400 MB larger. With every collection whole and the heap grown to
  // twice its live size, some 250 MB (three times: 440-450 MB; one and a
  // half: 145 MB, but a collection every few hundred frames then slowed the
  // arrow-key walk by a third); the frame times stayed within their
  // run-to-run spread.
  g_setenv("JSC_useGenerationalGC", "false", FALSE);
  g_setenv("JSC_heapGrowthMaxIncrease", "1", FALSE);
}

lk::Status init(const Options& options, int* argc, char*** argv) {
  auto& a = app();
  a.opt = options;
  a.main_thread = std::make_unique<glib::MainThreadClaim>();
  if (auto path = desktop::own_program_path()) a.program_path = *path;
  auto data_home = platform::data_home();
  auto cache_home = platform::cache_home();
  if (!data_home || !cache_home) return lk::fail("Could not determine data directory");
  // The windows' X11 class and Wayland app id are the desktop id, so the
  // desktop matches them to the desktop entry. GTK capitalises the class it
  // derives from the program's name, so the class is set once GTK has
  // started, before any window exists.
  g_set_prgname(options.identifier.c_str());
  if (!gtk_init_check(argc, argv)) return lk::fail("cannot open the display");
  gdk_set_program_class(options.identifier.c_str());
  note_milestone("gtk-ready");
  end_on_signals();
  if (!options.application_id.empty()) register_application(options.application_id);
  a.io_pool = new sync::WorkerPool(2, 8);
  a.call_token = json::Uuid::random().to_string();
  a.page_policies = std::make_unique<const assets::PagePolicies>(options.assets ? *options.assets : assets::AssetTable{});

  a.data_dir = (*data_home / options.identifier).native();
  const std::string cache_dir = (*cache_home / options.identifier).native();
  g_mkdir_with_parents(a.data_dir.c_str(), 0700);
  read_background();

  glib::Object<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", a.data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  a.ctx = webkit_web_context_new_with_website_data_manager(data.get());
  webkit_web_context_set_cache_model(a.ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  set_page_languages(a.ctx);
  register_schemes(a.ctx);

  note_milestone("context-ready");
  if (options.automation) {
    webkit_web_context_set_automation_allowed(a.ctx, TRUE);
    g_signal_connect(a.ctx, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  return lk::Status::success();
}

void request_restart() {
  glib::post_to_main_thread([] {
    auto& a = app();
    a.restart = true;
    std::vector<GtkWidget*> widgets;
    for (auto& [label, w] : a.windows) widgets.push_back(w->widget);
    for (GtkWidget* w : widgets) gtk_widget_destroy(w);
    if (a.windows.empty() && a.running) gtk_main_quit();
  });
}

namespace {

// The same executable (by the path read at start, not looked up again) with
// the same arguments, as a process of its own; this one then ends at once,
// without exit handlers, while workers may still hold state. Returns only
// when the start failed.
lk::Status start_again() {
  const auto& a = app();
  if (a.program_path.empty()) return lk::fail("cannot read the program's path");
  std::vector<std::string> args = a.opt.argv;
  if (args.empty()) args.push_back(a.program_path);
  release_bus_name();
  if (a.opt.before_restart) a.opt.before_restart();
  return desktop::replace_process(a.program_path, args);
}

}  // namespace

lk::Status run() {
  auto& a = app();
  a.running = true;
  if (!loop_done()) gtk_main();
  a.running = false;
  // Asked to end meanwhile (a logout): no new process.
  if (!a.restart || a.ending) return lk::Status::success();
  auto started = start_again();
  if (!started) lk::log::error("Shell", "restart failed: " + started.error());
  return started;
}

}  // namespace lk::shell
