#pragma once
// The program's own process: its file and arguments, starting it again, and
// running another program by its argument list (never through a shell).
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lk::desktop {

// The running program's file as the system names it now (/proc/self/exe).
// Read it early: once a package update has replaced the file, the name the
// system gives is no longer the program's path.
Result<std::string> own_program_path();

// The arguments the process was started with, argv[0] included
// (/proc/self/cmdline).
Result<std::vector<std::string>> own_arguments();

// Starts `program` with `argv` (argv[0] included, passed as given) as a
// process of its own, without waiting for it.
Status start_program(const std::string& program, const std::vector<std::string>& argv);

// Starts `program` with `argv` and ends this process at once with exit code
// 0, without running exit handlers or static destructors (other threads may
// still be using what they would destroy). Returns only when the start
// failed, with the reason.
Status replace_process(const std::string& program, const std::vector<std::string>& argv);

struct ProgramExit {
  bool exited = false;   // false: ended by a signal
  int code = 0;          // exit code, or the signal number
  std::string errors;    // what it wrote to standard error
  std::string output;    // what it wrote to standard output
};

// Runs argv[0] (looked up on PATH) with the arguments and waits for it to end.
// Fails only when it cannot be started, with the system's text.
Result<ProgramExit> run_program(const std::vector<std::string>& argv);

}  // namespace lk::desktop
