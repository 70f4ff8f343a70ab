/*
 * Runs a small D-Bus service on a thread of its own and lets a test look at the calls that reach
 * it. The constructor starts the thread and blocks until its main loop runs; by then the object is
 * exported and the bus name has been asked for. Calls arrive on that thread, are copied into a
 * list under a mutex, and are answered at once or parked until release(). The destructor answers
 * what is parked, ends the loop and joins the thread.
 */
#pragma once
// A file manager on a (private) session bus: it owns
// org.freedesktop.FileManager1 and notes every call it receives.
#include <gio/gio.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lk::desktop::test {

constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// A file manager on the bus, answering on a thread of its own; with
// `refuse` it answers every call with an error.
class FakeFileManager {
 public:
  // The defaulted comparison covers all three fields, so a test can compare a whole list of calls
  // with the expected one; the order of the URIs counts.
  struct Call {
    std::string method;
    std::vector<std::string> uris;
    std::string startup_id;
    bool operator==(const Call&) const = default;
  };

  explicit FakeFileManager(std::string bus_address, bool refuse = false)
      : address_(std::move(bus_address)), refuse_(refuse) {
    // The thread holds a reference to this local, so the constructor must not return before it is
    // set. The wait also makes the thread's write of loop_ visible here, which the destructor
    // relies on.
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] { serve(ready); });
    ready.get_future().get();
  }
  ~FakeFileManager() {
    // Parked calls are answered first, because serve() closes the connection once the loop has
    // returned.
    release();
    g_main_loop_quit(loop_);
    thread_.join();
  }

  std::vector<Call> calls() {
    std::lock_guard lock(m_);
    return calls_;
  }

  // From now on calls are noted but answered only at release(), so a test
  // can see what its caller does while the file manager has not answered.
  void hold() {
    std::lock_guard lock(m_);
    held_ = true;
  }
  void release() {
    // Clearing the flag and taking the list happen under one lock, so a call is either in this
    // list or sees held_ as false, and none stays parked. Answers go out after the lock is
    // dropped.
    std::vector<GDBusMethodInvocation*> waiting;
    {
      std::lock_guard lock(m_);
      held_ = false;
      waiting.swap(waiting_);
    }
    for (auto* invocation : waiting) answer(invocation);
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    Call call{method, {}, {}};
    GVariantIter* iter = nullptr;
    const gchar* startup = nullptr;
    // The iterator is allocated here and must be freed below; the "&s" strings only point into
    // `params`, so they are copied into the Call.
    g_variant_get(params, "(as&s)", &iter, &startup);
    const gchar* uri;
    while (g_variant_iter_next(iter, "&s", &uri)) call.uris.emplace_back(uri);
    g_variant_iter_free(iter);
    call.startup_id = startup;
    {
      std::lock_guard lock(self->m_);
      self->calls_.push_back(call);
      if (self->held_) {
        self->waiting_.push_back(invocation);
        return;
      }
    }
    self->answer(invocation);
  }

  // Takes the invocation's reference; the connection is thread-safe, so any
  // thread may answer.
  void answer(GDBusMethodInvocation* invocation) {
    if (refuse_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "refused by the test");
    } else {
      // A null value stands for an empty result, which fits methods declared without out
      // arguments.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  void serve(std::promise<void>& ready) {
    GMainContext* ctx = g_main_context_new();
    // GDBus delivers method calls to the context that is the thread's default at registration, so
    // this comes before the object is registered.
    g_main_context_push_thread_default(ctx);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // Exported before the name is requested, so a client that finds the name also finds the
    // object.
    guint id = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                                 &vtable, this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    loop_ = g_main_loop_new(ctx, FALSE);
    // Fires only once the loop is running. A g_main_loop_quit() made before g_main_loop_run()
    // would have no effect, and the destructor's join would then wait forever.
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer p) {
          static_cast<std::promise<void>*>(p)->set_value();
          return G_SOURCE_REMOVE;
        },
        &ready, nullptr);
    g_source_attach(idle, ctx);
    g_source_unref(idle);
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(bus, id);
    g_dbus_node_info_unref(info);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  std::string address_;
  bool refuse_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex m_;
  std::vector<Call> calls_;
  bool held_ = false;
  std::vector<GDBusMethodInvocation*> waiting_;
};

}  // namespace lk::desktop::test
