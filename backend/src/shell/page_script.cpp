#include "shell/page_script.hpp"

#include "shell/app.hpp"
#include "shell/builtins.hpp"
#include "shell/json_text.hpp"

namespace lk::shell {

// page_script.js, embedded at build time.
extern const char kPageScript[];

namespace {

// {name: [bytes, refusal]} for each command of the program (null without a
// limit): the page refuses a name that is not in it as the shell would.
std::string argument_limits_json() {
  std::string out = "{";
  for (const std::string& name : app().opt.command_names) {
    const auto limit = argument_limit(name);
    if (out.size() > 1) out += ",";
    out += json_quote(name) + ":";
    if (limit) out.append("[").append(std::to_string(limit->bytes)).append(",").append(json_quote(limit->refusal)).append("]");
    else out += "null";
  }
  return out + "}";
}

}  // namespace

std::string page_script_for(const std::string& label) {
  // Label, test flags, token and limits are our own values, quoted as JSON.
  const std::string flags = app().opt.automation ? app().opt.test_flags_json : "{}";
  return std::string(kPageScript) + "(" + json_quote(label) + ", " + flags + ", " +
         json_quote(kMessageHandler) + ", " + json_quote(app().call_token) + ", " + argument_limits_json() + ");\n";
}

}  // namespace lk::shell
