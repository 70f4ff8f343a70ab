#pragma once
// What the updater knows of the running build: its version, the target and
// architecture it was compiled for, and the kind of package it came in.
#include <string>
#include <string_view>

namespace lk::updater {

struct BuildInfo {
  std::string version;         // version text of this build
  std::string target;          // "linux"
  std::string arch;            // "x86_64" (the compiled architecture, not the machine's)
  std::string installer_kind;  // "deb" or "unknown"
};

// The version text of this build.
std::string_view current_version_text();

// "deb" only for a build made for the Debian package (`make package` sets
// LK_PACKAGE_FORMAT=deb) that runs from the package's own program path; a
// build run from its build tree, or copied elsewhere, is "unknown" and so
// never asks the system to install a package over something else.
std::string installer_kind(std::string_view packaged_as, std::string_view packaged_program_path,
                           std::string_view program_path);

// The command that starts the packaged program from PATH (the package's
// link in /usr/bin bears the program file's name): what a desktop entry
// should run for a "deb" build, so that it survives an update that moves
// the program.
std::string packaged_command_name();

// This build, with the installer kind for the program at `program_path`.
BuildInfo this_build(std::string_view program_path);

}  // namespace lk::updater
