#pragma once
// What the desktop tests need around them: a private X server, a private
// session bus, a GTK main loop on a thread of its own and short-lived helper
// programs; temporary folders and files come from the shared support.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace lk::desktop::test {

namespace fs = std::filesystem;

using lk::test::read_file;
using lk::test::TempDir;
using lk::test::write_file;

// A program started in the background that announces itself with one line
// written to file descriptor 3 (Xvfb -displayfd 3, dbus-daemon
// --print-address=3). Stopped with SIGTERM when it goes out of scope.
class Daemon {
 public:
  Daemon(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      if (fds[1] != 3) {
        ::dup2(fds[1], 3);
        ::close(fds[1]);
      }
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line_ += c;
    ::close(fds[0]);
    if (line_.empty()) throw std::runtime_error("could not start " + argv[0]);
  }
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  const std::string& line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

// A private session bus that activates nothing: a name has an owner only
// while a test owns it.
inline std::unique_ptr<Daemon> start_private_bus(const TempDir& dir) {
  std::string conf = dir / "bus.conf";
  write_file(conf,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:dir=" +
                 dir.path().string() +
                 "</listen><auth>EXTERNAL</auth>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  return std::make_unique<Daemon>(std::vector<std::string>{
      "dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=3"});
}

inline std::unique_ptr<Daemon> start_xvfb() {
  return std::make_unique<Daemon>(std::vector<std::string>{
      "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
}

// Runs a program to its end; its standard output and exit status.
struct RunResult {
  std::string out;
  int status = -1;
};
// With `capture` false its output is discarded instead (for programs that
// leave a background copy of themselves running).
inline RunResult run(const std::vector<std::string>& argv, bool capture = true) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = -1;
  RunResult r;
  int flags = G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL;
  if (!capture) flags |= G_SPAWN_STDOUT_TO_DEV_NULL;
  if (g_spawn_sync(nullptr, args.data(), nullptr, static_cast<GSpawnFlags>(flags), nullptr, nullptr,
                   capture ? &out : nullptr, nullptr, &status, nullptr)) {
    r.out = out ? out : "";
    r.status = status;
  }
  g_free(out);
  return r;
}

// Waits up to `timeout` for `done` to hold.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A stand-in for the desktop's default application for folders, so that
// no test ever starts a real file manager: a desktop entry, the default for
// inode/directory, in the only data and config folders GIO is given, whose
// program appends its arguments, one a line, to `log`, then ends as the
// shell command in the file `log`.end says (none: exits with 0). Call
// before anything asks GLib for the user's folders (it keeps the first
// answer).
inline void install_fake_opener(const TempDir& dir, const std::string& log) {
  const fs::path bin = dir.path() / "bin", apps = dir.path() / "share" / "applications";
  fs::create_directories(bin);
  fs::create_directories(apps);
  fs::create_directories(dir.path() / "config");
  fs::create_directories(dir.path() / "data-home");
  const std::string opener = (bin / "fake-opener").string();
  write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n[ -f '" + log + ".end' ] && . '" + log +
                         ".end'\nexit 0\n");
  fs::permissions(opener, fs::perms::owner_all);
  write_file(apps / "lk-fake-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Fake opener\nExec=" + opener +
                 " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
  write_file(apps / "mimeapps.list", "[Default Applications]\ninode/directory=lk-fake-opener.desktop\n");
  ::setenv("XDG_DATA_DIRS", (dir.path() / "share").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir.path() / "data-home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (dir.path() / "config").c_str(), 1);
}

// Whether GIO finds the stand-in as the default for folders now.
inline bool fake_opener_is_default() {
  GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
  const bool ours = app && std::string(g_app_info_get_id(app)) == "lk-fake-opener.desktop";
  if (app) g_object_unref(app);
  return ours;
}

// The file:// URI GLib makes of an absolute path.
inline std::string uri_of(const std::string& path) {
  gchar* u = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string s = u ? u : "";
  g_free(u);
  return s;
}

}  // namespace lk::desktop::test
