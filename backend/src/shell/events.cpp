#include "shell/events.hpp"

#include <algorithm>

#include "shell/timeline.hpp"

namespace lk::shell {

namespace {

// Events for a page that does not listen yet are held this long, at most
// this many per window; older ones would describe a state long gone.
constexpr auto kPendingMaxAge = std::chrono::seconds(30);
constexpr std::size_t kPendingMax = 256;

void drop_stale(Window& w) {
  auto now = std::chrono::steady_clock::now();
  while (!w.pending.empty() &&
         (w.pending.size() > kPendingMax || now - w.pending.front().at > kPendingMaxAge))
    w.pending.pop_front();
}

void emit_on_main(const std::string& event, const std::string& payload) {
  for (auto& [label, w] : app().windows) {
    if (listens(*w, event)) deliver(*w, event, payload);
    else hold_for_page(*w, event, payload);
  }
}

// Delivers what was held for `event`, now that the page listens to it.
void flush_pending(Window& w, const std::string& event) {
  drop_stale(w);
  for (auto it = w.pending.begin(); it != w.pending.end();) {
    if (it->event == event) {
      deliver(w, it->event, it->payload);
      it = w.pending.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

void hold_for_page(Window& w, const std::string& event, const std::string& payload) {
  w.pending.push_back({event, payload, std::chrono::steady_clock::now()});
  drop_stale(w);
}

void deliver(Window& w, const std::string& event, const std::string& payload) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  // The payload travels as a string argument and is parsed as JSON by the
  // page: it is never part of the script text. The call takes the floating
  // argument dictionary.
  webkit_web_view_call_async_javascript_function(
      w.view,
      "const s = window.__LOOP_KEEP__; if (s && s.deliver) s.deliver(event, payload);", -1,
      g_variant_builder_end(&b), nullptr, "loopkeep://localhost/__shell/deliver", nullptr, nullptr,
      nullptr);
}

bool listens(const Window& w, const std::string& event) {
  auto it = w.listeners.find(event);
  return it != w.listeners.end() && !it->second.empty();
}

void add_listener(Window& w, const std::string& event, double id) {
  w.listeners[event].insert(id);
  // A page put back after its web process ended takes its notice once it
  // is up (its library loaded, its view mounted): noted on the timeline,
  // with the new page's own marks.
  const bool page_back = event == kPageReloadedEvent &&
                         std::any_of(w.pending.begin(), w.pending.end(), [&](const auto& p) { return p.event == event; });
  flush_pending(w, event);
  if (page_back) {
    note_milestone(w.label + "-page-back");
    if (w.view) note_page_marks(w.view);
  }
}

void remove_listener(Window& w, const std::string& event, double id) {
  auto it = w.listeners.find(event);
  if (it == w.listeners.end()) return;
  it->second.erase(id);
  if (it->second.empty()) w.listeners.erase(it);
}

bool valid_event_name(const std::string& event) {
  if (event.empty()) return false;
  for (unsigned char c : event)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

lk::Status emit(const std::string& event, const std::string& payload_json) {
  if (!valid_event_name(event)) return lk::fail("invalid event name: " + event);
  if (!g_utf8_validate(payload_json.data(), gssize(payload_json.size()), nullptr))
    return lk::fail("event payload is not UTF-8 text");
  if (glib::on_main_thread()) emit_on_main(event, payload_json);
  else glib::post_to_main_thread([event, payload_json] { emit_on_main(event, payload_json); });
  return lk::Status::success();
}

}  // namespace lk::shell
