#pragma once
// The update commands: `check_for_updates` (JSON null or {version,
// releaseNotes}) and `install_update` (download, verify, install and
// restart, or an error text; never null).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agents/updater/install.hpp"
#include "agents/updater/updater.hpp"
#include "commands/dispatch/dispatcher.hpp"

namespace lk::commands {
struct AppState;
}

namespace lk::commands::updates {

inline constexpr const char* kInstallPrefix = "Failed to download and install update: ";
inline constexpr const char* kInstallRunningError =
    "Failed to download and install update: an update install is already running";
inline constexpr const char* kProgressEvent = "update_download_progress";

// The payload of "update_download_progress": "downloading" with the
// package's bytes so far and the length its answer states (null when it
// states none), then "installing" once the package is in and a cancel no
// longer stops the install.
struct UpdateProgress {
  std::string phase;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};
const json::Record<UpdateProgress>& json_record(const UpdateProgress*);

// Sends an event with a JSON payload to the pages.
using EventSender = std::function<bool(std::string_view event, std::string payload_json)>;

// What the commands use of the world; the program's come from default_ops.
struct UpdateOps {
  std::function<updater::UpdaterConfig()> config;
  std::function<Result<std::string>()> program_path;
  std::function<updater::BuildInfo(std::string_view program_path)> build;
  updater::RunProgram run;
  // Asks for the program to end and start again; may return at once.
  std::function<void()> restart;
  // Keeps the calling thread, and the locks it holds, until the process
  // ends. Never returns in the program.
  std::function<void()> hold;
};

// The program's: the configured updater, its own path and build, processes
// run by argv, and `restart` (the shell's restart).
UpdateOps default_ops(std::function<void()> restart);

struct UpdateInfo {
  std::string version;
  std::optional<std::string> releaseNotes;
};
const json::Record<UpdateInfo>& json_record(const UpdateInfo*);

Reply check_for_updates(const UpdateOps& ops);

// One install at a time. After a successful install it waits for the
// library lock and then the store lock (a save in progress finishes, none
// starts), asks for the restart and holds both until the process ends; so it
// never replies null: the program restarts, or the reply is an error text.
// The package's download is told through `send` ("update_download_progress").
Reply install_update(AppState& state, const UpdateOps& ops, const EventSender& send = {});

// Stops the checks and the install's download that run (their replies end
// in "cancelled"); an install whose package is in goes on. Replies whether
// anything ran.
Reply cancel_update();

void register_update_commands(Dispatcher& d, UpdateOps ops);

}  // namespace lk::commands::updates
