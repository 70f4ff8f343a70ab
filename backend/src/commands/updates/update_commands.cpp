/*
 * Checks for updates, installs them and cancels both from another thread. Each run builds an
 * updater afresh and asks it for an update; an install goes on to fetch the package, install it,
 * take both save locks, ask for the restart and park its thread. Runs list their cancel flags in
 * one set under a mutex, which is how a cancel reaches them. Installs are limited to one at a time
 * by an atomic flag, while checks may overlap.
 */
#include "commands/updates/update_commands.hpp"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

#include "base/log.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/state/app_state.hpp"

namespace lk::commands::updates {
namespace {

std::atomic<bool> g_install_running{false};

struct InstallSlot {
  // The exchange returns the old value, so of two installs starting together just one sees false
  // and gets the slot.
  bool taken = !g_install_running.exchange(true);
  ~InstallSlot() {
    // A refused install must leave the flag alone, or it would free the slot of the one still
    // running.
    if (taken) g_install_running.store(false);
  }
};

// The cancel flags of the checks and installs that run.
std::mutex g_running_mutex;
std::set<std::atomic<bool>*> g_running;

// One check's or install's flag, listed while it runs.
struct Cancellable {
  std::atomic<bool> flag{false};
  Cancellable() {
    std::lock_guard l(g_running_mutex);
    g_running.insert(&flag);
  }
  ~Cancellable() {
    // The flag leaves the set before its memory goes, and under the mutex, so cancel_update cannot
    // write to a dead flag.
    std::lock_guard l(g_running_mutex);
    g_running.erase(&flag);
  }
  // The set holds the address of this object's flag, so the object has to stay where it was
  // constructed.
  Cancellable(const Cancellable&) = delete;
  Cancellable& operator=(const Cancellable&) = delete;
};

Result<updater::Updater> build(const UpdateOps& ops) {
  const auto path = ops.program_path();
  // A failed path lookup does not end the run here: the build info is made for an empty path, and
  // the failed result itself goes on to build_updater.
  updater::BuildInfo info = path ? ops.build(*path) : ops.build("");
  auto u = updater::build_updater(ops.config(), std::move(info), path);
  if (!u) return fail("Failed to create updater: " + u.error());
  return u;
}

Result<std::optional<updater::Update>> run_check(const updater::Updater& u, const updater::Hooks& hooks) {
  auto found = updater::check(u, hooks);
  if (!found) return fail("Failed to check for updates: " + found.error());
  return found;
}

Reply install_error(const std::string& text) { return Reply::error(kInstallPrefix + text); }

}  // namespace

const json::Record<UpdateProgress>& json_record(const UpdateProgress*) {
  using namespace lk::json;
  static const Record<UpdateProgress> r = std::move(Record<UpdateProgress>("UpdateProgress")
                                                        .required("phase", &UpdateProgress::phase)
                                                        .required("received", &UpdateProgress::received)
                                                        .optional("total", &UpdateProgress::total, Unset::Null));
  return r;
}

const json::Record<UpdateInfo>& json_record(const UpdateInfo*) {
  using namespace lk::json;
  static const Record<UpdateInfo> r = std::move(Record<UpdateInfo>("UpdateInfo")
                                                    .required("version", &UpdateInfo::version)
                                                    .optional("releaseNotes", &UpdateInfo::releaseNotes, Unset::Null));
  return r;
}

UpdateOps default_ops(std::function<void()> restart) {
  UpdateOps ops;
  ops.config = updater::configured_updater;
  ops.program_path = desktop::own_program_path;
  ops.build = updater::this_build;
  ops.run = desktop::run_program;
  ops.restart = std::move(restart);
  ops.hold = [] {
    // pause returns after a handled signal, hence the loop.
    for (;;) ::pause();
  };
  return ops;
}

Reply check_for_updates(const UpdateOps& ops) {
  Cancellable running;
  auto u = build(ops);
  if (!u) return Reply::error(u.error());
  auto found = run_check(*u, updater::Hooks{&running.flag, {}});
  if (!found) return Reply::error(found.error());
  if (!*found) return Reply::null();
  return Reply::of(UpdateInfo{(*found)->version, (*found)->notes});
}

Reply install_update(AppState& state, const UpdateOps& ops, const EventSender& send) {
  InstallSlot slot;
  if (!slot.taken) return Reply::error(kInstallRunningError);
  Cancellable running;
  auto tell = [&send](UpdateProgress p) {
    if (send) send(kProgressEvent, json::to_compact(p));  // a failed send is ignored
  };
  updater::Hooks hooks{&running.flag, [&tell](std::uint64_t received, std::optional<std::uint64_t> total) {
                         tell({"downloading", received, total});
                       }};
  auto u = build(ops);
  if (!u) return Reply::error(u.error());
  // The install looks for the update again instead of taking one from an earlier check, so it
  // needs no check_for_updates call first.
  auto found = run_check(*u, updater::Hooks{&running.flag, {}});
  if (!found) return Reply::error(found.error());
  if (!*found) return Reply::error("No update available");
  const updater::Update& update = **found;

  tell({"downloading", 0, std::nullopt});
  auto package = updater::fetch_verified_package(*u, update, hooks);
  if (!package) return install_error(package.error());
  // install_package gets no hooks, so a flag set from here on is not read, though cancel_update
  // still replies true while this run is listed.
  tell({"installing", 0, std::nullopt});
  if (auto installed = updater::install_package(*u, *package, ops.run); !installed)
    return install_error(installed.error());

  // Installed. No save may be cut off by the end of the process.
  auto held = hold_saves(state);
  log::info("Updater", "installed " + update.version + "; restarting");
  // The locks are taken before the request, since the restart may begin at once. The call below
  // keeps this frame alive, and with it the guards.
  ops.restart();
  ops.hold();
  // Reached only when the given hold returns; the one from default_ops does not.
  return install_error("the update was installed, but the program did not restart");
}

Reply cancel_update() {
  std::lock_guard l(g_running_mutex);
  // Setting a flag only asks: the run sees it through its hooks and ends by itself. With a check
  // and an install listed, both are told.
  for (auto* flag : g_running) flag->store(true);
  return Reply::of(!g_running.empty());
}

void register_update_commands(Dispatcher& d, UpdateOps ops) {
  auto shared = std::make_shared<const UpdateOps>(std::move(ops));
  d.add("check_for_updates", Mode::Async, [shared](Call&) { return check_for_updates(*shared); });
  d.add("install_update", Mode::Async,
        [shared](Call& c) { return install_update(c.state(), *shared, c.host().event_sender()); });
  d.add("cancel_update", Mode::Async, [](Call&) { return cancel_update(); });
}

}  // namespace lk::commands::updates
