/*
 * Start-up times go as text lines into a file named by the environment; while that name is empty,
 * nothing is written and no page is queried. Native steps are stamped at the call, whereas page
 * queries start a script and return at once, their callbacks appending the answers later. Reading
 * back takes the same lock as writing.
 */
#include "shell/timeline.hpp"

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "shell/app.hpp"
#include "shell/json_text.hpp"
#include "shell/webkit_ref.hpp"

namespace lk::shell {

namespace {

// One writer or reader of the file at a time, so lines never interleave.
std::mutex g_timeline_m;

std::string timeline_path() { return env_or_empty("LOOPKEEP_TIMELINE"); }

void append_entry(const std::string& name, long long ms) {
  const std::string path = timeline_path();
  if (path.empty()) return;
  // Not recursive, so no caller may already hold it.
  std::lock_guard lock(g_timeline_m);
  append_line(path, name + " " + std::to_string(ms));
}

void on_first_paint(GObject* obj, GAsyncResult* res, gpointer) {
  JsValue v(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(obj), res, nullptr));
  if (v && jsc_value_is_number(v.get()))
    append_entry("splash-first-paint", (long long)jsc_value_to_double(v.get()));
}

// "name ms" lines of the page's own marks, each noted as "page-<name>", then
// "page-marks" once they are all in.
void on_page_marks(GObject* obj, GAsyncResult* res, gpointer) {
  JsValue v(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(obj), res, nullptr));
  if (!v || !jsc_value_is_string(v.get())) return;
  // Extraction splits on whitespace: a mark name with a space in it would fail the number read and
  // drop the remaining lines.
  std::istringstream in(glib::take_string(jsc_value_to_string(v.get())));
  std::string name;
  long long ms;
  while (in >> name >> ms) append_entry("page-" + name, ms);
  // Noted even for an empty list, but not when the script failed.
  note_milestone("page-marks");
}

}  // namespace

std::int64_t epoch_ms() { return g_get_real_time() / 1000; }

void note_milestone(const std::string& name) { append_entry(name, (long long)epoch_ms()); }

std::string timeline_json() {
  const std::string path = timeline_path();
  std::string out = "{";
  if (!path.empty()) {
    std::lock_guard lock(g_timeline_m);
    std::ifstream in(path);
    std::string name;
    long long ms;
    bool first = true;
    std::set<std::string> seen;
    while (in >> name >> ms) {
      // After "a 500" and "a 900" the result keeps 500.
      if (!seen.insert(name).second) continue;
      if (!first) out += ",";
      first = false;
      out += json_quote(name) + ":" + std::to_string(ms);
    }
  }
  return out + "}";
}

void note_first_paint(WebKitWebView* view) {
  if (timeline_path().empty()) return;
  // Without a paint entry yet, the script waits one frame and looks again, then settles for the
  // current time.
  webkit_web_view_call_async_javascript_function(
      view,
      "const get = () => { const e = performance.getEntriesByName('first-contentful-paint')[0]"
      " || performance.getEntriesByName('first-paint')[0];"
      " return e ? performance.timeOrigin + e.startTime : null; };"
      "const now = get(); if (now !== null) return now;"
      "return await new Promise(resolve => requestAnimationFrame(() =>"
      " resolve(get() ?? performance.timeOrigin + performance.now())));",
      -1, nullptr, nullptr, "loopkeep://localhost/__shell/timeline", nullptr, on_first_paint, nullptr);
}

void note_page_marks(WebKitWebView* view) {
  if (timeline_path().empty()) return;
  // Rounding matters to the integer parser: "boot 80.4" would leave ".4" to be read as the next
  // name.
  webkit_web_view_call_async_javascript_function(
      view,
      "return performance.getEntriesByType('mark').filter(e => e.name.startsWith('lk:'))"
      ".map(e => e.name.slice(3) + ' ' + Math.round(performance.timeOrigin + e.startTime)).join('\\n');",
      -1, nullptr, nullptr, "loopkeep://localhost/__shell/timeline", nullptr, on_page_marks, nullptr);
}

}  // namespace lk::shell
