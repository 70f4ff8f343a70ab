#include "shell/window_signals.hpp"

#include <cstdlib>
#include <memory>

#include "base/log.hpp"
#include "platform/glib/ref.hpp"
#include "shell/builtins.hpp"
#include "shell/events.hpp"
#include "shell/timeline.hpp"
#include "shell/webkit_ref.hpp"

namespace lk::shell {

namespace {

// A page that holds its window's close request gets this long to close it;
// a hung page must not keep its window open for ever.
constexpr guint kCloseGraceMs = 20000;

std::string quoted(const std::string& label) { return "\"" + label + "\""; }

// ---- close requests --------------------------------------------------------

guint close_grace_ms() {
  if (app().opt.automation) {
    std::string v = env_or_empty("LOOPKEEP_TEST_CLOSE_GRACE_MS");
    if (!v.empty()) return guint(std::strtoul(v.c_str(), nullptr, 10));
  }
  return kCloseGraceMs;
}

gboolean on_close_grace_over(gpointer p) {
  const auto* label = static_cast<std::string*>(p);
  if (Window* w = find_window(*label)) {
    w->close_timer = 0;
    lk::log::info("Shell", "page of " + quoted(*label) + " did not close its window in time; closing it");
    gtk_widget_destroy(w->widget);
  }
  return G_SOURCE_REMOVE;
}

// Offers a close to the window's page. True when the page holds it (it
// listens for close requests): it closes the window itself once done, and a
// timer closes it when the page never does.
bool offer_close(Window& w) {
  if (!listens(w, kCloseRequestedEvent)) return false;
  deliver(w, kCloseRequestedEvent, "null");
  if (w.close_timer == 0) {
    w.close_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, close_grace_ms(), on_close_grace_over,
                                       new std::string(w.label),
                                       [](gpointer p) { delete static_cast<std::string*>(p); });
  }
  return true;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  // TRUE: the page holds the close and decides.
  return offer_close(*static_cast<Window*>(data)) ? TRUE : FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  (void)destroy_window(static_cast<Window*>(data)->label);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::string label = w->label;
  if (w->close_timer) {
    g_source_remove(w->close_timer);
    w->close_timer = 0;
  }
  if (w->show_timer) {
    g_source_remove(w->show_timer);
    w->show_timer = 0;
  }
  note_milestone(label + "-closed");
  app().held_replies.drop(label);
  // The Window record goes later: signal handlers of this destruction may
  // still be running with it.
  auto& wins = app().windows;
  auto it = wins.find(label);
  if (it != wins.end()) {
    Window* raw = it->second.release();
    wins.erase(it);
    g_idle_add(
        [](gpointer p) -> gboolean {
          delete static_cast<Window*>(p);
          return G_SOURCE_REMOVE;
        },
        raw);
  }
  if (loop_done() && app().running) gtk_main_quit();
}

// ---- navigation ------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    lk::log::info("Shell", "refused a new window from " + quoted(w->label));
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    if (!is_own_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      lk::log::info("Shell", "refused navigation of " + quoted(w->label) + " away from the app's pages");
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- loads -------------------------------------------------------------------

// Waits, in the page, for its fonts, for what the page holds its first
// showing on (holdFirstShow in page_script.js) and for two frames drawn
// since, so the frame then on screen is a finished one in the page's
// colours; answers with the page's background colour. A fixed script;
// nothing of the page goes into it.
constexpr const char* kFirstFrameScript =
    "const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));"
    "if (document.fonts) await document.fonts.ready;"
    "const shell = window.__LOOP_KEEP__;"
    "if (shell && typeof shell.firstShowHeld === 'function') await shell.firstShowHeld();"
    "await frame(); await frame();"
    "return getComputedStyle(document.documentElement).backgroundColor;";

// Keeps the page's colour as the view's own background (what a resize shows
// before the page has drawn the new part) and for the next start.
void remember_background(WebKitWebView* view, const std::string& colour) {
  GdkRGBA rgba;
  if (!gdk_rgba_parse(&rgba, colour.c_str()) || rgba.alpha <= 0.99) return;
  webkit_web_view_set_background_color(view, &rgba);
  auto& a = app();
  if (gdk_rgba_equal(&rgba, &a.background)) return;
  a.background = rgba;
  glib::Owned<gchar> text(gdk_rgba_to_string(&rgba));
  g_file_set_contents(background_file().c_str(), text.get(), -1, nullptr);
}

void on_first_frame(GObject* obj, GAsyncResult* res, gpointer data) {
  std::unique_ptr<std::string> label(static_cast<std::string*>(data));
  auto* view = WEBKIT_WEB_VIEW(obj);
  glib::Error err;
  JsValue v(webkit_web_view_call_async_javascript_function_finish(view, res, err.out()));
  // The window may have gone, or have another view, by now.
  Window* w = find_window(*label);
  if (!w || w->view != view) return;
  // A page replaced while it waited answers with an error: the page after
  // it has its own wait.
  if (!v) return;
  if (jsc_value_is_string(v.get())) remember_background(view, glib::take_string(jsc_value_to_string(v.get())));
  note_milestone(w->label + "-painted");
  note_painted(*w);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (ev == WEBKIT_LOAD_COMMITTED) {
    // A new document: its listeners are gone; held events stay for it.
    // Pieces of replies the page before it never asked for are let go.
    w->listeners.clear();
    app().held_replies.drop(w->label);
  } else if (ev == WEBKIT_LOAD_FINISHED) {
    note_milestone(w->label + "-loaded");
    webkit_web_view_call_async_javascript_function(view, kFirstFrameScript, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_first_frame, new std::string(w->label));
    if (w->label == "splashscreen") note_first_paint(view);
  }
}

// A page that failed to load or lost its web process paints nothing more
// to wait for: its window shows what it has.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* w = static_cast<Window*>(data);
  lk::log::info("Shell", "page of " + quoted(w->label) + " failed to load (" + (uri ? uri : "") +
                             "): " + (error ? error->message : ""));
  note_painted(*w);
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  lk::log::info("Shell", "web process of " + quoted(w->label) + " ended (" +
                             (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated") + ")");
  note_painted(*w);
}

}  // namespace

void request_close(Window& w) {
  if (!offer_close(w)) gtk_widget_destroy(w.widget);
}

void connect_window_signals(Window& w) {
  const std::string message_signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(w.ucm, message_signal.c_str(), G_CALLBACK(on_script_message), &w);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "close", G_CALLBACK(on_view_close), &w);
  g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.widget, "delete-event", G_CALLBACK(on_delete_event), &w);
  g_signal_connect(w.widget, "destroy", G_CALLBACK(on_destroy), &w);
}

}  // namespace lk::shell
