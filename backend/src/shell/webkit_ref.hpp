#pragma once
// Owning handles for the WebKit and JavaScriptCore references the
// shell holds (see platform/glib/ref.hpp for the GLib ones).
#include <webkit2/webkit2.h>

#include "platform/glib/ref.hpp"

namespace lk::shell {

// A JavaScript value handed over from a page, and a script context (GObjects).
using JsValue = glib::Object<JSCValue>;
using JsContext = glib::Object<JSCContext>;

// A request of one of the app's address schemes.
using SchemeRequest = glib::Object<WebKitURISchemeRequest>;

struct MessageReplyOps {
  static WebKitScriptMessageReply* ref(WebKitScriptMessageReply* r) {
    return webkit_script_message_reply_ref(r);
  }
  static void unref(WebKitScriptMessageReply* r) { webkit_script_message_reply_unref(r); }
};
using MessageReply = glib::Ref<WebKitScriptMessageReply, MessageReplyOps>;

struct UserScriptOps {
  static void unref(WebKitUserScript* s) { webkit_user_script_unref(s); }
};
using UserScript = glib::Ref<WebKitUserScript, UserScriptOps>;

struct ApplicationInfoOps {
  static void unref(WebKitApplicationInfo* i) { webkit_application_info_unref(i); }
};
using ApplicationInfo = glib::Ref<WebKitApplicationInfo, ApplicationInfoOps>;

}  // namespace lk::shell
