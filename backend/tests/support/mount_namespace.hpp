#pragma once
// Mounts for a test, in a child process with a mount namespace of its own
// whose mounts are private: nothing it mounts is seen by the machine or by
// any other process, and all of it goes when the child ends. Only where the
// test runs as root with mounting permitted; elsewhere the caller skips.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace lk::test {

// What `body` returned, run in such a child (a single thread: the test's
// other threads do not come along, so it calls the code under test
// directly); none when no private mount namespace can be had. The body must
// not use the test macros: it reports in its text and the caller compares.
inline std::optional<std::string> in_private_mount_namespace(const std::function<std::string()>& body) {
  constexpr int kUnavailable = 77;
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(out[0]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(kUnavailable);
    const std::string text = body();
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kUnavailable) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process failed (status " + std::to_string(status) + ")";
  return text;
}

// The type /proc/self/mounts gives the mount at exactly `point`, if any.
inline std::optional<std::string> mounted_type(const std::string& point) {
  std::ifstream mounts("/proc/self/mounts");
  std::string source, at, type, rest;
  std::optional<std::string> found;
  while (mounts >> source >> at >> type && std::getline(mounts, rest)) {
    if (at == point) found = type;  // the last mount there is the one seen
  }
  return found;
}

}  // namespace lk::test
