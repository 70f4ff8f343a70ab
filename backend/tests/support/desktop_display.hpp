#pragma once
// A private X server and GTK running its main loop on a thread of its own,
// standing in for the desktop's main thread, for the whole test program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>

#include "support/desktop_support.hpp"

namespace lk::desktop::test {

// Also points the session bus at nothing, so that GTK and GIO start no
// bus of their own; a test that wants one sets DBUS_SESSION_BUS_ADDRESS.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    xvfb_ = start_xvfb();
    ::setenv("DISPLAY", (":" + xvfb_->line()).c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);

    std::promise<bool> ready;
    gtk_ = std::thread([this, &ready] {
      if (!gtk_init_check(nullptr, nullptr)) {
        ready.set_value(false);
        return;
      }
      loop_ = g_main_loop_new(g_main_context_default(), FALSE);
      g_idle_add(
          [](gpointer p) {
            static_cast<std::promise<bool>*>(p)->set_value(true);
            return G_SOURCE_REMOVE;
          },
          &ready);
      g_main_loop_run(loop_);
    });
    ASSERT_TRUE(ready.get_future().get()) << "GTK could not open the display";
  }
  void TearDown() override {
    if (loop_) g_main_loop_quit(loop_);
    if (gtk_.joinable()) gtk_.join();
    if (loop_) g_main_loop_unref(loop_);
    xvfb_.reset();
  }

 private:
  std::unique_ptr<Daemon> xvfb_;
  std::thread gtk_;
  GMainLoop* loop_ = nullptr;
};

// What another program pastes from the clipboard in the form `target`.
inline std::string paste(const std::string& target) {
  return run({"timeout", "10", "xclip", "-selection", "clipboard", "-t", target, "-o"}).out;
}

}  // namespace lk::desktop::test
