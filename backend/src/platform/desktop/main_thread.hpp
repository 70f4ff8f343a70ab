#pragma once
// Work that must happen on the desktop's main thread (the thread that runs
// the default GLib main context, where GTK lives), asked for from any thread.
// The main thread itself never waits here: only the asking thread does.
#include <chrono>
#include <functional>

namespace lk::desktop {

// True on the thread that currently runs the default main context.
bool on_main_thread();

// Runs `fn` on the main thread and waits until it has run. On the main
// thread itself it runs at once. False when the main loop did not get to it
// within `timeout` (no loop is running, or it is stuck); `fn` is then
// withdrawn if it has not started yet.
bool run_on_main_thread(std::function<void()> fn,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace lk::desktop
