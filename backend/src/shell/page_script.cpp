#include "shell/page_script.hpp"

#include "shell/app.hpp"
#include "shell/json_text.hpp"

namespace lk::shell {

// page_script.js, embedded at build time.
extern const char kPageScript[];

std::string page_script_for(const std::string& label) {
  // Label, test flags and token are our own values, quoted as JSON.
  const std::string flags = app().opt.automation ? app().opt.test_flags_json : "{}";
  return std::string(kPageScript) + "(" + json_quote(label) + ", " + flags + ", " +
         json_quote(kMessageHandler) + ", " + json_quote(app().call_token) + ");\n";
}

}  // namespace lk::shell
