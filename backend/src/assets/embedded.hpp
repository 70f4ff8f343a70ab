#pragma once
// The asset table compiled into this program from the front end's build.
#include "assets/asset_table.hpp"

namespace lk::assets {

// Opened once, on first use; an empty table if the embedded blob fails its
// checks (which the build's own verification rules out).
const AssetTable& embedded_table();

}  // namespace lk::assets
