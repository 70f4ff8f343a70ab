#include "shell/window_signals.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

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
// timer closes it when the page never does. A page that is gone holds
// nothing: its window goes at once.
bool offer_close(Window& w) {
  if (w.page_gone || !listens(w, kCloseRequestedEvent)) return false;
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
  if (w->unresponsive_timer) {
    g_source_remove(w->unresponsive_timer);
    w->unresponsive_timer = 0;
  }
  w->unresponsive_offer = nullptr;  // goes with its window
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
    w->page_gone = false;
    // A page put back after its web process ended says so once it listens.
    if (!w->reload_reason.empty()) {
      hold_for_page(*w, kPageReloadedEvent, "{\"reason\":\"" + w->reload_reason + "\"}");
      w->reload_reason.clear();
    }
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

// ---- a page that crashes or stops answering ---------------------------------

// A page whose web process ended is put back (a new web process, the page
// loaded afresh, which loads the library from its file), at most this many
// times within this long: one that keeps ending stays as it is.
constexpr std::size_t kMaxReloads = 3;
constexpr auto kReloadsWithin = std::chrono::minutes(2);
// How long a page may not answer before it is offered a reload, and again
// after the user chose to wait.
constexpr guint kUnresponsiveOfferMs = 5000;
constexpr guint kUnresponsiveAgainMs = 30000;

const char* ending_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    default: return "was ended to reload its page";
  }
}

gboolean reload_gone_page(gpointer p) {
  const auto* label = static_cast<std::string*>(p);
  if (Window* w = find_window(*label); w && w->page_gone) webkit_web_view_reload(w->view);
  return G_SOURCE_REMOVE;
}

void close_unresponsive_offer(Window& w) {
  if (w.unresponsive_timer) {
    g_source_remove(w.unresponsive_timer);
    w.unresponsive_timer = 0;
  }
  if (w.unresponsive_offer) gtk_widget_destroy(std::exchange(w.unresponsive_offer, nullptr));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  lk::log::info("Shell", "web process of " + quoted(w->label) + " " + ending_text(reason));
  // Nothing of the page is left to hold a close, take an event or ask for
  // the rest of a reply.
  w->page_gone = true;
  w->listeners.clear();
  app().held_replies.drop(w->label);
  close_unresponsive_offer(*w);
  note_painted(*w);
  // A close the page held (the user's, or an end signal's) is not waited for.
  if (w->close_timer) {
    lk::log::info("Shell", "closing " + quoted(w->label) + " without its page");
    gtk_widget_destroy(w->widget);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  while (!w->page_endings.empty() && now - w->page_endings.front() > kReloadsWithin) w->page_endings.pop_front();
  if (w->page_endings.size() >= kMaxReloads) {
    lk::log::error("Shell", "the page of " + quoted(w->label) + " ended " + std::to_string(kMaxReloads) +
                                " times within two minutes; it is not reloaded again");
    return;
  }
  w->page_endings.push_back(now);
  w->reload_reason = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "unresponsive" : "crashed";
  lk::log::info("Shell", "reloading the page of " + quoted(w->label));
  g_idle_add_full(G_PRIORITY_DEFAULT, reload_gone_page, new std::string(w->label),
                  [](gpointer p) { delete static_cast<std::string*>(p); });
}

void arm_unresponsive_offer(Window& w, guint after_ms);

void on_unresponsive_answer(GtkDialog* dialog, gint response, gpointer p) {
  const auto* label = static_cast<std::string*>(p);
  Window* w = find_window(*label);
  if (w && w->unresponsive_offer == GTK_WIDGET(dialog)) w->unresponsive_offer = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (!w || w->page_gone || webkit_web_view_get_is_web_process_responsive(w->view)) return;
  if (response == GTK_RESPONSE_ACCEPT) {
    lk::log::info("Shell", "the page of " + quoted(w->label) + " does not answer; ending its web process to reload it");
    webkit_web_view_terminate_web_process(w->view);
  } else {
    arm_unresponsive_offer(*w, kUnresponsiveAgainMs);
  }
}

// The offer over the window: wait, or reload the page (its web process
// ended, a new one loads the page afresh).
void offer_reload(Window& w) {
  const bool given = w.unresponsive_texts.size() == 4;
  auto text = [&](std::size_t i, const char* english) { return given ? w.unresponsive_texts[i] : std::string(english); };
  const std::string title = text(0, "Loop Keep is not responding");
  const std::string message = text(1,
      "The window has stopped answering. You can wait for it, or reload it: your library is then loaded again "
      "from its file, and a change made just before may be missing.");
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w.widget), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), text(2, "Wait").c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), text(3, "Reload").c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Enter reloads, whichever button GTK would focus first.
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT));
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_unresponsive_answer), new std::string(w.label),
                        [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
  w.unresponsive_offer = dialog;
  lk::log::info("Shell", "the page of " + quoted(w.label) + " does not answer; offering to reload it");
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean on_unresponsive_wait_over(gpointer p) {
  const auto* label = static_cast<std::string*>(p);
  Window* w = find_window(*label);
  if (!w) return G_SOURCE_REMOVE;
  w->unresponsive_timer = 0;
  if (!w->page_gone && !w->unresponsive_offer && !webkit_web_view_get_is_web_process_responsive(w->view)) offer_reload(*w);
  return G_SOURCE_REMOVE;
}

void arm_unresponsive_offer(Window& w, guint after_ms) {
  if (w.unresponsive_timer) return;
  w.unresponsive_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, after_ms, on_unresponsive_wait_over,
                                            new std::string(w.label),
                                            [](gpointer p) { delete static_cast<std::string*>(p); });
}

// A page that answers again takes the offer away; one that stops is offered
// a reload after a while (a long library load is a moment, not a hang).
void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) close_unresponsive_offer(*w);
  else arm_unresponsive_offer(*w, kUnresponsiveOfferMs);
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
  g_signal_connect(w.view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), &w);
  g_signal_connect(w.widget, "delete-event", G_CALLBACK(on_delete_event), &w);
  g_signal_connect(w.widget, "destroy", G_CALLBACK(on_destroy), &w);
}

}  // namespace lk::shell
