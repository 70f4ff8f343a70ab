#include "commands/updates/update_commands.hpp"

#include <unistd.h>

#include <atomic>

#include "base/log.hpp"
#include "commands/state/app_state.hpp"

namespace lk::commands::updates {
namespace {

std::atomic<bool> g_install_running{false};

struct InstallSlot {
  bool taken = !g_install_running.exchange(true);
  ~InstallSlot() {
    if (taken) g_install_running.store(false);
  }
};

Result<updater::Updater> build(const UpdateOps& ops) {
  const auto path = ops.program_path();
  updater::BuildInfo info = path ? ops.build(*path) : ops.build("");
  auto u = updater::build_updater(ops.config(), std::move(info), path);
  if (!u) return fail("Failed to create updater: " + u.error());
  return u;
}

Result<std::optional<updater::Update>> run_check(const updater::Updater& u) {
  auto found = updater::check(u);
  if (!found) return fail("Failed to check for updates: " + found.error());
  return found;
}

Reply install_error(const std::string& text) { return Reply::error(kInstallPrefix + text); }

}  // namespace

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
    for (;;) ::pause();
  };
  return ops;
}

Reply check_for_updates(const UpdateOps& ops) {
  auto u = build(ops);
  if (!u) return Reply::error(u.error());
  auto found = run_check(*u);
  if (!found) return Reply::error(found.error());
  if (!*found) return Reply::null();
  return Reply::of(UpdateInfo{(*found)->version, (*found)->notes});
}

Reply install_update(AppState& state, const UpdateOps& ops) {
  InstallSlot slot;
  if (!slot.taken) return Reply::error(kInstallRunningError);
  auto u = build(ops);
  if (!u) return Reply::error(u.error());
  auto found = run_check(*u);
  if (!found) return Reply::error(found.error());
  if (!*found) return Reply::error("No update available");
  const updater::Update& update = **found;

  auto package = updater::fetch_verified_package(*u, update);
  if (!package) return install_error(package.error());
  if (auto installed = updater::install_package(*u, *package, ops.run); !installed)
    return install_error(installed.error());

  // Installed. No save may be cut off by the end of the process.
  auto held = hold_saves(state);
  log::info("Updater", "installed " + update.version + "; restarting");
  ops.restart();
  ops.hold();
  return install_error("the update was installed, but the program did not restart");
}

void register_update_commands(Dispatcher& d, UpdateOps ops) {
  auto shared = std::make_shared<const UpdateOps>(std::move(ops));
  d.add("check_for_updates", Mode::Async, [shared](Call&) { return check_for_updates(*shared); });
  d.add("install_update", Mode::Async, [shared](Call& c) { return install_update(c.state(), *shared); });
}

}  // namespace lk::commands::updates
