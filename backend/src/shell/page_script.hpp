#pragma once
// The script every page of a window gets before its own (page_script.js).
#include <string>

namespace lk::shell {

// The script for the window labelled `label`.
std::string page_script_for(const std::string& label);

}  // namespace lk::shell
