// Whether the web views composite their layers. Compositing without a GPU
// goes through a software GL, where a frame of the main page costs about a
// second; drawing without compositing takes a tenth of that.
#pragma once

#include <string>
#include <string_view>

namespace lk::shell {

// True when `dir` (normally "/dev/dri") holds a GPU render node ("renderD…").
bool has_gpu_render_node(const std::string& dir = "/dev/dri");

// `setting` is LOOPKEEP_COMPOSITING: "on" or "off" decide; anything else
// (unset included) composites exactly when there is a GPU.
bool should_composite(std::string_view setting, bool gpu);

}  // namespace lk::shell
