#pragma once
// The application configuration, compiled in: identity, the two windows
// that exist from the start, and the embedded front end.
#include <string>
#include <vector>

#include "assets/asset_table.hpp"
#include "shell/shell.hpp"

namespace lk::app {

struct AppConfig {
  std::string product_name;
  std::string identifier;
  std::string version;
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::vector<shell::WindowSpec> windows;  // in creation order
  const assets::AssetTable* assets = nullptr;
};

// Builds the configuration around the asset table. Throws when a value is
// invalid (for example a version that is not a semantic version).
AppConfig make_generated_context(const assets::AssetTable* assets);

}  // namespace lk::app
