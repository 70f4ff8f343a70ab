/*
 * Fills one configuration object from compiled-in constants, rejecting a malformed version before
 * it describes the splash and main windows.
 */
#include "main/app_config.hpp"

#include <regex>
#include <stdexcept>

#include "base/app_identity.hpp"
#include "base/version.hpp"

namespace lk::app {

AppConfig make_generated_context(const assets::AssetTable* assets) {
  AppConfig c;
  c.product_name = lk::app_identity::kProductName;
  c.identifier = lk::app_identity::kIdentifier;
  c.version = lk::version::kText;
  // Three numbers without leading zeros or a suffix: "1.20.3" gives 1, 20 and 3, while "1.02.3"
  // and "1.2.3-rc1" throw.
  static const std::regex semver(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$)");
  std::smatch m;
  if (!std::regex_match(c.version, m, semver))
    throw std::invalid_argument("version is not a semantic version: " + c.version);
  // The matches point into c.version, which must stay unchanged until here; a part too large for
  // int makes stoi throw std::out_of_range.
  c.version_major = std::stoi(m[1]);
  c.version_minor = std::stoi(m[2]);
  c.version_patch = std::stoi(m[3]);
  c.assets = assets;

  shell::WindowSpec splash;
  splash.label = "splashscreen";
  splash.page = "splashscreen.html";
  splash.title = "Loop Keep";
  splash.width = 420;
  splash.height = 320;
  splash.resizable = false;
  splash.decorated = false;
  splash.always_on_top = true;
  splash.skip_taskbar = true;
  splash.visible = true;
  splash.splash = true;

  shell::WindowSpec main;
  main.label = "main";
  main.page = "index.html";
  main.title = c.product_name;
  main.width = 1200;
  main.height = 800;
  main.min_size = std::pair{800, 600};
  // Created hidden, so at first only the splash shows.
  main.visible = false;

  c.windows = {splash, main};
  return c;
}

}  // namespace lk::app
