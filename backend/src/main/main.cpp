// Entry point of the desktop program: builds the configuration on a thread
// with an 8 MiB stack, creates the configured windows, arms the splash
// fallback and runs the event loop.
#include <pthread.h>

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/external_api/external_files.hpp"
#include "agents/store/paths.hpp"
#include "assets/catalog.hpp"
#include "assets/embedded.hpp"
#include "base/app_identity.hpp"
#include "base/fd_write.hpp"
#include "base/heap.hpp"
#include "base/log.hpp"
#include "base/version.hpp"
#include "commands/assets/asset_scope.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/library/library_commands.hpp"
#include "commands/registry/program_commands.hpp"
#include "commands/state/app_state.hpp"
#include "commands/updates/update_commands.hpp"
#include "commands/window/window_commands.hpp"
#include "main/app_config.hpp"
#include "main/shell_host.hpp"
#include "platform/dirs/base_dirs.hpp"
#include "platform/dirs/folder_lock.hpp"
#include "shell/instance.hpp"
#include "shell/refusal_text.hpp"
#include "shell/shell.hpp"
#include "sync/worker_pool.hpp"
#include "text/language.hpp"

namespace {

constexpr int kFatalExit = 101;
// Another program has the library.
constexpr int kLibraryBusyExit = 2;
// An option the program does not know (the usage code of sysexits.h).
constexpr int kUsageExit = 64;
constexpr std::size_t kConfigStack = 8u << 20;
constexpr std::size_t kCommandThreadsCore = 4;
constexpr std::size_t kCommandThreadsMax = 32;

struct ConfigJob {
  const lk::assets::AssetTable* assets = nullptr;
  std::optional<lk::app::AppConfig> config;
  std::string error;
};

void* build_config(void* p) {
  auto* job = static_cast<ConfigJob*>(p);
  try {
    job->config = lk::app::make_generated_context(job->assets);
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
}

// setup_hook: runs once the windows exist, on the main thread.
void setup_hook(bool arm_fallback) {
  if (!arm_fallback) return;
  // The splash fallback: after 12 s, unless the hand-over happened.
  g_timeout_add(guint(std::chrono::milliseconds(lk::commands::window::kFallbackDelay).count()),
                [](gpointer) -> gboolean {
                  lk::commands::window::splash_fallback_check(
                      lk::commands::window::shell_window_ops());
                  return G_SOURCE_REMOVE;
                },
                nullptr);
}

// Test-only: LOOPKEEP_TEST_PAGE names a test page the main window shows in
// place of the library view (a few lower-case letters and dashes, so the
// value needs no quoting); anything else is ignored.
std::string test_page_flag() {
  const char* page = std::getenv("LOOPKEEP_TEST_PAGE");
  if (!page || !*page || std::strlen(page) > 40) return "";
  for (const char* c = page; *c; ++c) {
    if (!((*c >= 'a' && *c <= 'z') || *c == '-')) return "";
  }
  return std::string(",\"page\":\"") + page + "\"";
}

// ---- Command line -------------------------------------------------------------

constexpr const char* kUsage =
    "Usage: loop-keep [--help | --version]\n"
    "Starts Loop Keep, a personal library of animated GIF and WebP files.\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Everything else is set in the program's settings. The library lives in\n"
    "$XDG_DATA_HOME/Loop Keep (by default ~/.local/share/Loop Keep).\n";

// GTK's own options, which gtk_init takes out of the arguments later; the
// ones that take a value may have it after "=" or as the next argument.
bool is_toolkit_option(std::string_view arg, bool& takes_next) {
  static constexpr std::string_view kWithValue[] = {"--class",     "--name",      "--gdk-debug", "--gdk-no-debug",
                                                   "--gtk-module", "--gtk-debug", "--gtk-no-debug", "--display"};
  takes_next = false;
  if (arg == "--g-fatal-warnings") return true;
  for (auto name : kWithValue) {
    if (arg == name) {
      takes_next = true;
      return true;
    }
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') return true;
  }
  return false;
}

enum class CommandLine { Run, Exit, Refused };

// --help and --version answer before anything reads or makes a folder, so
// they work without a display and leave a home folder as it was.
CommandLine read_command_line(int argc, char** argv, int& exit_code) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      lk::write_all(STDOUT_FILENO, kUsage);
      exit_code = 0;
      return CommandLine::Exit;
    }
    if (arg == "--version") {
      lk::write_all(STDOUT_FILENO, std::string(lk::app_identity::kProductName).append(" ").append(lk::version::kText).append("\n"));
      exit_code = 0;
      return CommandLine::Exit;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    bool takes_next = false;
    if (arg == "--automation") continue;
    if (is_toolkit_option(arg, takes_next)) {
      if (takes_next) ++i;
      continue;
    }
    const std::string what = arg.starts_with("-") ? "unknown option" : "unexpected argument";
    lk::write_all(STDERR_FILENO, std::string("loop-keep: ").append(what).append(" '").append(arg).append("'\n")
                                     .append("Usage: loop-keep [--help | --version]\n"));
    exit_code = kUsageExit;
    return CommandLine::Refused;
  }
  return CommandLine::Run;
}

enum class Library { Ours, BroughtForward, Busy };

constexpr const char* kLibraryBusy = "Loop Keep is already running with this library";
constexpr const char* kLockUnopenable = "Loop Keep cannot tell whether another Loop Keep is using this library";

// Why a start is refused: a title and the sentences beneath it.
struct Refusal {
  std::string title, text;
};

// Takes the data folder's lock, or has the program that holds it bring its
// window forward. A folder that cannot be locked at all (a read-only home,
// say) is no sign of another program: this one runs, and the store reports
// what fails. Busy: `refusal` says why the holder did not come forward, or
// why the lock file itself cannot be opened, and what the user can do.
Library take_library(std::optional<lk::platform::FolderLock>& lock, std::string& application_id,
                     Refusal& refusal) {
  auto data_home = lk::store::roaming_data_dir();
  if (!data_home) return Library::Ours;  // the store reports the missing folder
  const std::filesystem::path folder = *data_home / std::string(lk::store::kAppFolder);
  std::optional<std::filesystem::path> default_folder;
  if (auto d = lk::platform::default_data_home()) default_folder = *d / std::string(lk::store::kAppFolder);
  std::string unopenable;
  auto taken = lk::platform::FolderLock::try_take(folder, &unopenable);
  if (taken && !taken.value() && !unopenable.empty()) {
    // Nothing can tell whether a program holds it: nobody is asked.
    const std::string file = (folder / std::string(lk::platform::kFolderLockFile)).native();
    refusal.title = std::string(kLockUnopenable) + ".";
    refusal.text = "Its lock file " + file + " cannot be opened: " + unopenable +
                   ". Only one Loop Keep at a time may work on a library, and this file is how each knows. If no "
                   "Loop Keep is running, remove the lock file (it holds nothing of your library), then start Loop "
                   "Keep again.";
    lk::log::error("Startup", std::string(kLockUnopenable) + ": " + refusal.text);
    return Library::Busy;
  }
  if (!taken) {
    lk::log::error("Startup", "the library cannot be locked, so a second program could open it too: " + taken.error());
  } else if (taken.value()) {
    lock = std::move(taken.value());
  }
  application_id = lk::shell::application_id_for(lk::app_identity::kIdentifier, folder, default_folder);
  if (!taken || lock) return Library::Ours;
  auto asked = lk::shell::ask_to_come_forward(application_id);
  if (asked) {
    lk::log::info("Startup", std::string(kLibraryBusy) + "; its window was brought forward");
    return Library::BroughtForward;
  }
  refusal.title = std::string(kLibraryBusy) + ".";
  refusal.text = "The library in " + folder.native() + " is open in it. " + asked.error();
  lk::log::error("Startup", std::string(kLibraryBusy) + " (" + folder.native() + "). " + asked.error());
  return Library::Busy;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; read_command_line(argc, argv, code) != CommandLine::Run) return code;
  // Before anything reads the base folders: GLib and the web processes are
  // to find the same ones as the store.
  lk::platform::drop_invalid_base_dirs();
  lk::shell::note_milestone("launch");
  lk::tune_heap();
  lk::shell::tune_script_engine();
  // Test-only: WebDriver control of the windows. WebKitWebDriver starts the
  // program with --automation; LOOPKEEP_AUTOMATION=1 does the same.
  bool automation = env_on("LOOPKEEP_AUTOMATION");
  std::vector<std::string> original_args(argv, argv + argc);
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    else argv[kept++] = argv[i];
  }
  argc = kept;

  // One program per library: nothing below reads or writes the data folder
  // before its lock is ours.
  std::optional<lk::platform::FolderLock> library_lock;
  std::string application_id;
  Refusal refusal;
  switch (take_library(library_lock, application_id, refusal)) {
    case Library::Ours: break;
    case Library::BroughtForward: return 0;
    case Library::Busy:
      // Started from a menu there is no standard error to read. Under
      // automation no one could close the window: the line above is all.
      if (!automation) {
        // In the user's language: the environment's, as the settings are
        // the other program's until it ends.
        const lk::shell::TextLookup lookup = [code = lk::text::environment_interface_language()](std::string_view key) {
          return lk::assets::catalog_text(lk::assets::embedded_table(), code, key);
        };
        lk::shell::show_refusal(lk::shell::refusal_in_language(refusal.title, lookup),
                                lk::shell::refusal_in_language(refusal.text, lookup), &argc, &argv);
      }
      return kLibraryBusyExit;
  }

  // The shared state, then the splash clock, which starts before the
  // configuration is built.
  // Never destroyed: quitting must not wait for a command still running.
  // Bounded: a burst of calls waits in the pool's queue (taken in order)
  // instead of starting a thread each; there are still enough threads that
  // commands blocked on a lock, a file or the network leave room for others.
  auto* pool = new lk::sync::WorkerPool(kCommandThreadsCore, kCommandThreadsMax);
  auto state = lk::commands::create_app_state();
  auto dispatcher = std::make_shared<lk::commands::Dispatcher>(
      state, std::make_shared<lk::app::ShellHost>(), *pool);
  // The library file is read and parsed while the windows are made, so the
  // page's first load finds it done.
  pool->spawn([state] { lk::commands::read_library_ahead(*state); });
  // Local files for the pages: library folders and our data folders only.
  lk::shell::set_asset_file_handler(lk::commands::assets::make_asset_file_handler(state));
  // Clipboard copies of provider GIFs a day old are long pasted; off the
  // main thread, like every file task.
  pool->spawn([] { lk::external::remove_old_clipboard_copies(); });
  auto clock = std::make_shared<lk::commands::window::SplashClock>();
  clock->state.started_at = std::chrono::steady_clock::now();
  lk::commands::register_program_commands(
      *dispatcher, {.window = lk::commands::window::shell_window_ops(),
                    .splash_clock = clock,
                    .updates = lk::commands::updates::default_ops(lk::shell::request_restart)});

  lk::shell::set_command_handler([dispatcher](lk::shell::Invocation inv, lk::shell::Responder r) {
    lk::commands::Request req{inv.command, inv.window, std::move(inv.args_json), false};
    // The reply's text is handed on, not copied: a library is tens of MB.
    const bool known = dispatcher->invoke(std::move(req), [r](lk::commands::Reply reply) {
      if (reply.ok) r.resolve(std::move(reply.body));
      else r.reject(std::move(reply.body));
    });
    if (!known) r.reject(lk::commands::unknown_command_error(inv.command));
  });
  lk::shell::set_argument_limits([dispatcher](std::string_view command) -> std::optional<lk::shell::ArgumentLimit> {
    const auto bytes = dispatcher->argument_limit(command);
    if (!bytes) return std::nullopt;
    return lk::shell::ArgumentLimit{*bytes, dispatcher->argument_refusal(command, *bytes + 1).value_or("")};
  });

  ConfigJob job;
  job.assets = &lk::assets::embedded_table();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, build_config, &job); rc != 0) {
    lk::log::error("", std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    return kFatalExit;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.config) {
    lk::log::error("", "the generated application configuration failed during its creation: " + job.error);
    return kFatalExit;
  }
  const auto& config = *job.config;

  lk::shell::Options opt;
  opt.identifier = config.identifier;
  opt.application_id = application_id;
  opt.before_restart = [&library_lock] { library_lock.reset(); };
  opt.version = config.version;
  opt.product_name = config.product_name;
  opt.assets = config.assets;
  opt.automation = automation;
  opt.argv = original_args;
  opt.command_names = dispatcher->names();
  opt.console_to_stdout = automation || env_on("LOOPKEEP_CONSOLE");
  if (automation) {
    // Switches that end-to-end tests give the pages; ignored otherwise.
    opt.test_flags_json = std::string("{\"skipCloseSplashscreen\":") +
                          (env_on("LOOPKEEP_TEST_SKIP_CLOSE_SPLASHSCREEN") ? "true" : "false") +
                          ",\"firstScreenUntimed\":" +
                          (env_on("LOOPKEEP_TEST_FIRST_SCREEN_UNTIMED") ? "true" : "false") + test_page_flag() + "}";
  }
  if (auto started = lk::shell::init(opt, &argc, &argv); !started) {
    lk::log::error("", "error while running the application: " + started.error());
    return kFatalExit;
  }
  for (const auto& spec : config.windows) {
    if (auto created = lk::shell::create_window(spec); !created) {
      lk::log::error("", "Failed to setup app: " + created.error());
      return kFatalExit;
    }
  }
  // Test-only (automation): keeps the splash up for checks that take longer.
  setup_hook(!(automation && env_on("LOOPKEEP_TEST_NO_SPLASH_FALLBACK")));
  return lk::shell::run() ? 0 : 1;
}
