#include "shell/builtins.hpp"

#include "shell/dialogs.hpp"
#include "shell/events.hpp"
#include "shell/page_args.hpp"
#include "shell/json_text.hpp"
#include "shell/open_address.hpp"
#include "shell/permissions.hpp"
#include "shell/responder.hpp"
#include "shell/timeline.hpp"
#include "shell/webkit_ref.hpp"
#include "shell/window_signals.hpp"

namespace lk::shell {

namespace {

void reply_status(const Responder& r, const lk::Status& s) {
  if (s) r.resolve("null");
  else r.reject(s.error());
}

void listen(Window& caller, const std::string& op, const json::Value& args, const Responder& r) {
  std::string event = prop_string(args, "event");
  auto id = prop_number(args, "eventId");
  if (!valid_event_name(event)) {
    r.reject("invalid event name: " + event);
    return;
  }
  if (!id) {
    r.reject("invalid args `eventId` for command `" + op.substr(7) + "`");
    return;
  }
  if (op == "plugin:event|listen") add_listener(caller, event, *id);
  else remove_listener(caller, event, *id);
  r.resolve("null");
}

// ---- test hooks (automation only) -----------------------------------------

std::string window_list_json() {
  std::string out = "[";
  bool first = true;
  for (auto& [label, w] : app().windows) {
    if (!first) out += ",";
    first = false;
    out += "{\"label\":" + json_quote(label) + ",\"visible\":" +
           (gtk_widget_get_visible(w->widget) ? "true" : "false") + ",\"listens\":[";
    // The events its page follows, so a test can wait until it is subscribed.
    bool first_event = true;
    for (const auto& [event, ids] : w->listeners) {
      if (ids.empty()) continue;
      if (!first_event) out += ',';
      out += json_quote(event);
      first_event = false;
    }
    out += "]}";
  }
  return out + "]";
}

std::string dialog_requests_json() {
  std::string out = "[";
  for (std::size_t i = 0; i < app().dialog_requests.size(); ++i)
    out += (i ? "," : "") + app().dialog_requests[i];
  return out + "]";
}

// Returns false when `op` is no test hook.
bool run_test_hook(const std::string& op, const json::Value& args, const Responder& r) {
  if (op == "plugin:lk-test|emit") {
    // Lets an end-to-end test make the back end emit an event.
    reply_status(r, emit(prop_string(args, "event"), prop_string(args, "payload")));
  } else if (op == "plugin:lk-test|windows") {
    r.resolve(window_list_json());
  } else if (op == "plugin:lk-test|timeline") {
    r.resolve(timeline_json());
  } else if (op == "plugin:lk-test|request_close") {
    // As if the user closed the window named (by its title bar).
    Window* w = find_window(prop_string(args, "label"));
    if (!w) {
      r.reject("window not found: " + prop_string(args, "label"));
      return true;
    }
    request_close(*w);
    r.resolve("null");
  } else if (op == "plugin:lk-test|dialog_requests") {
    r.resolve(dialog_requests_json());
  } else {
    return false;
  }
  return true;
}

// Answers one built-in operation. Returns false when it is unknown.
bool run_builtin(Window& caller, const std::string& op, const json::Value& args, const Responder& r) {
  // Window operations act on the calling window only: a page may name its
  // own label, never another window's.
  auto own = [&](lk::Status (*op_fn)(const std::string&)) {
    if (auto l = optional_string(args, "label"); l && *l != caller.label) {
      r.reject("Window " + caller.label + " may act only on itself, not on window " + *l);
      return;
    }
    reply_status(r, op_fn(caller.label));
  };
  if (op == "plugin:app|version") {
    r.resolve(json_quote(app().opt.version));
  } else if (op == "plugin:event|listen" || op == "plugin:event|unlisten") {
    listen(caller, op, args, r);
  } else if (op == "plugin:window|show") {
    own(show_window);
  } else if (op == "plugin:window|close") {
    own(close_window);
  } else if (op == "plugin:dialog|open" || op == "plugin:dialog|save") {
    run_dialog(caller, op == "plugin:dialog|save", args, r);
  } else if (op == "plugin:shell|open") {
    open_address(args, r);
  } else if (op == "plugin:window|unresponsive_texts") {
    // What the offer to reload a page that stopped answering says, in the
    // page's language: given ahead, as the page cannot give it then.
    std::vector<std::string> texts;
    for (const char* key : {"title", "message", "wait", "reload"}) {
      auto text = optional_string(args, key);
      if (!text || text->empty()) {
        r.reject(std::string("invalid args `") + key + "` for command `window|unresponsive_texts`");
        return true;
      }
      texts.push_back(std::move(*text));
    }
    caller.unresponsive_texts = std::move(texts);
    r.resolve("null");
  } else if (app().opt.automation) {
    return run_test_hook(op, args, r);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<ArgumentLimit> argument_limit(std::string_view command) {
  ArgumentLimits limits;
  {
    std::lock_guard lock(app().m);
    limits = app().argument_limits;
  }
  return limits ? limits(command) : std::nullopt;
}

namespace {

// A message's first characters are enough to name its call: a long one is
// judged by them before it is converted whole.
constexpr int kMessageHead = 256;

// The refusal of a message whose text, `units` UTF-16 units long, is over
// its command's limit or the shell's; none when it is within them (or when
// its head names no call: it is then read whole and answered as such).
std::optional<std::string> oversized_message(JSCValue* value, double units) {
  // A UTF-16 unit takes at least one byte of UTF-8.
  if (units > double(kMaxMessage)) return std::string(kMessageTooLarge);
  if (units <= kMessageHead) return std::nullopt;
  JsValue head_value(jsc_value_object_invoke_method(value, "slice", G_TYPE_INT, 0, G_TYPE_INT, kMessageHead, G_TYPE_NONE));
  if (!head_value || !jsc_value_is_string(head_value.get())) return std::nullopt;
  const std::string head = glib::take_string(jsc_value_to_string(head_value.get()));
  const auto call = read_call_head(head);
  if (!call || !call->has_args) return std::nullopt;
  const auto limit = argument_limit(call->command);
  // The arguments run from their start to the closing brace: at least this
  // many units, each at least a byte.
  const double args_units = units - double(call->args_at) - 1;
  if (limit && args_units > double(limit->bytes)) return limit->refusal;
  return std::nullopt;
}

// A piece request is a few characters: "\x01", two numbers and a space.
constexpr double kPieceRequestUnits = 48;

// Answers a page asking for a piece of a long reply; false for any other
// message. Only pieces held for the asking window are given.
bool answer_piece_request(const Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(value)) return false;
  JsValue length(jsc_value_object_get_property(value, "length"));
  if (!length || !jsc_value_is_number(length.get()) || jsc_value_to_double(length.get()) > kPieceRequestUnits)
    return false;
  const auto request = read_piece_request(glib::take_string(jsc_value_to_string(value)));
  if (!request) return false;
  auto piece = app().held_replies.take(w.label, *request);
  if (!piece) {
    webkit_script_message_reply_return_error_message(reply, std::string(kPieceNotHeld).c_str());
  } else {
    JsValue v(jsc_value_new_string_from_bytes(jsc_value_get_context(value), glib::owned_bytes(std::move(*piece)).get()));
    webkit_script_message_reply_return_value(reply, v.get());
  }
  return true;
}

}  // namespace

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (is_own_uri(webkit_web_view_get_uri(w->view)) && answer_piece_request(*w, value, reply)) return TRUE;
  Responder r = responder_for(reply, value, w->label);
  // Only the app's own top-level pages are answered; navigation elsewhere is
  // refused anyway, so this holds even for a page that was replaced.
  if (!is_own_uri(webkit_web_view_get_uri(w->view))) {
    r.reject(std::string(kNotOwnPage));
    return TRUE;
  }
  // The page script posts one text; nothing else is read from the engine.
  if (!jsc_value_is_string(value)) {
    r.reject("invalid message: a call is posted as one JSON text");
    return TRUE;
  }
  // Judged by its length and head first: converting a text of 100 MB takes
  // seconds of the main thread.
  JsValue length(jsc_value_object_get_property(value, "length"));
  if (length && jsc_value_is_number(length.get())) {
    if (auto refused = oversized_message(value, jsc_value_to_double(length.get()))) {
      r.reject(std::move(*refused));
      return TRUE;
    }
  }
  glib::Bytes bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const char* data_bytes = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  r.note_message_size(size);
  if (size > kMaxMessage) {
    r.reject(std::string(kMessageTooLarge));
    return TRUE;
  }
  auto call = read_page_call(std::string_view(data_bytes ? data_bytes : "", size));
  bytes.reset();
  if (!call) r.reject(call.error());
  else answer_page_call(*w, std::move(*call), r);
  return TRUE;
}

void answer_page_call(Window& w, PageCall call, const Responder& r) {
  const std::string& cmd = call.command;
  if (cmd.empty()) {
    r.reject("invalid message: no command name");
  } else if (cmd.rfind("plugin:", 0) == 0) {
    // Test hooks exist only under automation and are open to every window
    // there; everything else needs the calling window's grant.
    const bool test_hook = app().opt.automation && cmd.rfind("plugin:lk-test|", 0) == 0;
    if (!test_hook && !builtin_allowed(w.label, cmd)) {
      r.reject(acl_refusal(cmd));
      return;
    }
    auto args = read_builtin_args(call);
    if (!args) r.reject(args.error());
    else if (!run_builtin(w, cmd, *args, r)) r.reject("Command " + json::escape_text(cmd) + " not found");
  } else {
    CommandHandler h;
    {
      std::lock_guard lock(app().m);
      h = app().command_handler;
    }
    if (h) h(Invocation{w.label, std::move(call.command), std::move(call.args_json)}, r);
    else r.reject("Command " + json::escape_text(cmd) + " not found");
  }
}

}  // namespace lk::shell
