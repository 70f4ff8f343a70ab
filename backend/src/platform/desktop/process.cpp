/*
 * Reads the process's own path and arguments from /proc, and starts programs through GLib's spawn
 * calls. The two readers supply what a restart needs: a path and an argv that replace_process
 * passes to start_program before it ends the process. run_program instead waits and collects both
 * output streams. Failures to start come back as error results, while a program that ran and ended
 * badly is still a success whose ProgramExit tells how it ended.
 */
#include "platform/desktop/process.hpp"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/os_error.hpp"
#include "platform/glib/ref.hpp"

namespace lk::desktop {
namespace {

// The pointers borrow from `args`, which must outlive the result and not be changed while it is in
// use. The closing null is how the spawn calls find the end.
std::vector<char*> c_argv(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (auto& s : args) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result<std::string> own_program_path() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return fail(os_error_text(errno));
  // readlink cuts a long target short without an error, so a completely filled buffer counts as
  // too long: 4095 bytes pass, 4096 do not.
  if (static_cast<std::size_t>(n) >= buf.size()) return fail(os_error_text(ENAMETOOLONG));
  buf.resize(static_cast<std::size_t>(n));
  return Result<std::string>::success(std::move(buf));
}

Result<std::vector<std::string>> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return fail(os_error_text(errno ? errno : ENOENT));
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    // The last argument may lack its NUL. Empty arguments are kept: "a\0\0b\0" gives "a", "" and
    // "b".
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return Result<std::vector<std::string>>::success(std::move(args));
}

Status start_program(const std::string& program, const std::vector<std::string>& argv) {
  std::vector<std::string> args;
  args.push_back(program);  // the file to run, then argv from argv[0] on
  args.insert(args.end(), argv.begin(), argv.end());
  // A program expects an argv[0], so an empty list gets the program's path there.
  if (argv.empty()) args.push_back(program);
  auto cargs = c_argv(args);
  glib::Error err;
  if (!g_spawn_async(nullptr, cargs.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr,
                     err.out()))
    return fail(err.message());
  return Status::success();
}

Status replace_process(const std::string& program, const std::vector<std::string>& argv) {
  LK_TRY(start_program(program, argv));
  // _exit skips the flushing of stdio buffers, so it is done here, once the new program has
  // started.
  std::fflush(nullptr);
  ::_exit(0);
}

Result<ProgramExit> run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to run");
  std::vector<std::string> args = argv;
  auto cargs = c_argv(args);
  glib::Owned<gchar> out_text;
  glib::Owned<gchar> err_text;
  gint status = 0;
  glib::Error err;
  if (!g_spawn_sync(nullptr, cargs.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, out_text.out(),
                    err_text.out(), &status, err.out()))
    return fail(err.message());
  ProgramExit out;
  out.errors = err_text ? err_text.get() : "";
  out.output = out_text ? out_text.get() : "";
  if (WIFEXITED(status)) {
    out.exited = true;
    out.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.code = WTERMSIG(status);
  }
  return Result<ProgramExit>::success(std::move(out));
}

}  // namespace lk::desktop
