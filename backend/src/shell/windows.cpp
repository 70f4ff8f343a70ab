// The window registry: windows made, found and changed by label. Every
// operation runs on the main thread (see on_main).
#include "platform/glib/ref.hpp"
#include "shell/app.hpp"
#include "shell/compositing.hpp"
#include "shell/page_script.hpp"
#include "shell/timeline.hpp"
#include "shell/webkit_ref.hpp"
#include "shell/window_signals.hpp"

namespace lk::shell {

namespace {

WebKitUserContentManager* content_manager_for(const std::string& label) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const std::string script = page_script_for(label);
  const char* allow[] = {"loopkeep://localhost/*", nullptr};
  UserScript us(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(ucm, us.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kMessageHandler, nullptr);
  return ucm;
}

bool compositing() {
  static const bool composite = should_composite(env_or_empty("LOOPKEEP_COMPOSITING"), has_gpu_render_node());
  return composite;
}

WebKitWebView* web_view_with(WebKitUserContentManager* ucm) {
  auto& a = app();
  glib::Object<WebKitSettings> settings(webkit_settings_new());
  if (!compositing())
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), a.opt.console_to_stdout);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", a.ctx,
                                            "user-content-manager", ucm, "settings", settings.get(),
                                            "is-controlled-by-automation", a.opt.automation, nullptr));
  webkit_web_view_set_background_color(view, &a.background);
  return view;
}

GtkWindow* toplevel_for(const WindowSpec& spec, WebKitWebView* view) {
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (app().gtk_app) gtk_application_add_window(app().gtk_app, win);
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
  if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), spec.width, spec.height);
  if (spec.min_size) {
    GdkGeometry g{};
    g.min_width = spec.min_size->first;
    g.min_height = spec.min_size->second;
    gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  // Files dropped onto a window change nothing.
  gtk_drag_dest_unset(GTK_WIDGET(view));
  return win;
}

// How long a window made visible waits for its page's first finished frame
// before it shows all the same: a page that hangs must not keep it away.
constexpr guint kFirstPaintWaitMs = 8000;

void shown(Window& w) {
  if (w.shown_once) return;
  w.shown_once = true;
  note_milestone(w.label + "-shown");
  if (w.label == "main" && w.view) note_page_marks(w.view);
}

// Puts the web view on a stage no one sees: the toplevel is realized (at its
// default size) but not mapped, and the view is mapped inside it. The engine
// then counts the page as shown: it lays the page out at the window's size
// and runs its frames, timers and painting, so that the window, once mapped,
// draws the page's latest frame at its first expose, where a page kept
// hidden had laid itself out at no size and painted only after the window
// appeared (a blank window, then a half-laid-out one).
void stage_off_screen(Window& w) {
  gtk_widget_realize(w.widget);
  gtk_widget_map(GTK_WIDGET(w.view));
}

void present(Window& w) {
  gtk_window_present(GTK_WINDOW(w.widget));
  gtk_widget_grab_focus(GTK_WIDGET(w.view));
}

// True while a window made visible still waits for its page's first frame.
bool waiting_to_show(const Window& w) { return w.show_when_painted && !gtk_widget_get_visible(w.widget); }

void show_now(Window& w) {
  if (w.show_timer) {
    g_source_remove(w.show_timer);
    w.show_timer = 0;
  }
  w.show_when_painted = false;
  gtk_widget_show(w.widget);
  if (w.present_when_shown) present(w);
  w.present_when_shown = false;
  shown(w);
}

gboolean on_first_paint_wait_over(gpointer p) {
  const auto* label = static_cast<std::string*>(p);
  if (Window* w = find_window(*label)) {
    w->show_timer = 0;
    if (waiting_to_show(*w)) show_now(*w);
  }
  return G_SOURCE_REMOVE;
}

// Shows the window once its page has painted, at most kFirstPaintWaitMs on.
void show_when_painted(Window& w) {
  if (w.painted) {
    show_now(w);
    return;
  }
  w.show_when_painted = true;
  if (w.show_timer == 0) {
    w.show_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, kFirstPaintWaitMs, on_first_paint_wait_over,
                                      new std::string(w.label),
                                      [](gpointer p) { delete static_cast<std::string*>(p); });
  }
}

template <class F>
lk::Status with_window(const std::string& label, F f) {
  return on_main([label, f]() -> lk::Status {
    Window* w = find_window(label);
    if (!w) return lk::fail("window not found: " + label);
    f(*w);
    return lk::Status::success();
  });
}

}  // namespace

Window* find_window(const std::string& label) {
  auto it = app().windows.find(label);
  return it == app().windows.end() ? nullptr : it->second.get();
}

void note_painted(Window& w) {
  w.painted = true;
  if (waiting_to_show(w)) show_now(w);
}

void bring_forward() {
  Window* main = find_window("main");
  Window* splash = find_window("splashscreen");
  Window* target = main && (gtk_widget_get_visible(main->widget) || !splash) ? main : splash;
  if (!target) return;
  note_milestone("brought-forward");
  if (waiting_to_show(*target)) {
    target->present_when_shown = true;
    return;
  }
  gtk_window_present(GTK_WINDOW(target->widget));
  shown(*target);
}

lk::Status create_window(const WindowSpec& spec) {
  return on_main([spec]() -> lk::Status {
    if (find_window(spec.label)) return lk::fail("a window labelled " + spec.label + " already exists");
    auto w = std::make_unique<Window>();
    w->label = spec.label;
    w->ucm = content_manager_for(spec.label);
    w->view = web_view_with(w->ucm);
    w->widget = GTK_WIDGET(toplevel_for(spec, w->view));
    connect_window_signals(*w);

    const std::string uri = std::string(kOrigin) + "/" + spec.page;
    webkit_web_view_load_uri(w->view, uri.c_str());
    gtk_widget_show(GTK_WIDGET(w->view));
    Window& raw = *w;
    app().windows[spec.label] = std::move(w);
    // A view that composites asks for its next frame only once its window
    // has drawn the last one, so off screen it would draw one frame and
    // stall: such a window shows at once, in the page's remembered colour.
    if (compositing()) {
      if (spec.visible) {
        gtk_widget_show(raw.widget);
        shown(raw);
      }
    } else {
      stage_off_screen(raw);
      if (spec.visible) show_when_painted(raw);
    }
    return lk::Status::success();
  });
}

bool window_exists(const std::string& label) {
  return on_main([label] { return find_window(label) != nullptr; }, false);
}

std::optional<bool> window_visible(const std::string& label) {
  return on_main(
      [label]() -> std::optional<bool> {
        Window* w = find_window(label);
        if (!w) return std::nullopt;
        return bool(gtk_widget_get_visible(w->widget));
      },
      std::nullopt);
}

// A window still waiting for its page's first frame stays waiting: it shows
// (and comes forward, when asked to) as soon as the page has painted.
lk::Status show_window(const std::string& label) {
  return with_window(label, [](Window& w) {
    if (waiting_to_show(w)) return;
    gtk_widget_show(w.widget);
    shown(w);
  });
}

lk::Status hide_window(const std::string& label) {
  return with_window(label, [](Window& w) {
    w.show_when_painted = false;
    w.present_when_shown = false;
    gtk_widget_hide(w.widget);
  });
}

lk::Status focus_window(const std::string& label) {
  return with_window(label, [](Window& w) {
    if (waiting_to_show(w)) {
      w.present_when_shown = true;
      return;
    }
    present(w);
  });
}

lk::Status unminimize_window(const std::string& label) {
  return with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.widget)); });
}

lk::Status set_window_title(const std::string& label, const std::string& title) {
  return with_window(label, [title](Window& w) { gtk_window_set_title(GTK_WINDOW(w.widget), title.c_str()); });
}

lk::Status close_window(const std::string& label) {
  return with_window(label, [](Window& w) { request_close(w); });
}

lk::Status destroy_window(const std::string& label) {
  return with_window(label, [](Window& w) { gtk_widget_destroy(w.widget); });
}

lk::Status set_window_icon(const std::string& label, const std::vector<std::uint8_t>& rgba, int width,
                           int height) {
  if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4)
    return lk::fail("icon pixel data does not match its size");
  return on_main([label, rgba, width, height]() -> lk::Status {
    Window* w = find_window(label);
    if (!w) return lk::fail("window not found: " + label);
    glib::Bytes bytes(g_bytes_new(rgba.data(), rgba.size()));
    glib::Object<GdkPixbuf> pb(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4));
    if (!pb) return lk::fail("icon could not be made");
    gtk_window_set_icon(GTK_WINDOW(w->widget), pb.get());
    return lk::Status::success();
  });
}

std::vector<std::string> window_labels() {
  return on_main(
      [] {
        std::vector<std::string> out;
        for (auto& [label, w] : app().windows) out.push_back(label);
        return out;
      },
      {});
}

}  // namespace lk::shell
