/*
 * Turns a fixed English sentence into the user's language by matching it against a table of
 * patterns. The first pattern that fits the whole text gives a catalog key, and its groups give
 * the values for the placeholders in the catalog's form. A part named "reason" is itself a
 * sentence and goes through the same table again. The patterns repeat the English wording exactly,
 * so a sentence reworded where it is written stays in English until its pattern is changed too.
 */
#include "shell/refusal_text.hpp"

#include <regex>
#include <vector>

namespace lk::shell {

namespace {

// One row of the table. Group 1 fills the first name in parts, group 2 the second, so the order of
// the names must follow the pattern's brackets.
struct Sentence {
  std::regex pattern;
  const char* key;
  // The placeholders the pattern's groups fill, in order; "reason" is read again.
  std::vector<const char*> parts;
};

const std::vector<Sentence>& sentences() {
  // Compiled once, on the first call, and only read after that.
  static const std::vector<Sentence> all = [] {
    const auto re = [](const char* text) { return std::regex(text, std::regex::ECMAScript); };
    std::vector<Sentence> s;
    s.push_back({re(R"(^Loop Keep is already running with this library\.$)"), "shell.busyTitle", {}});
    // [\s\S] also takes line breaks, which a dot would not, and a path may hold them. The second
    // group is the sentence that follows, for example the one about no answer within 2 seconds.
    s.push_back({re(R"(^The library in ([\s\S]+) is open in it\. ([\s\S]*)$)"), "shell.busyWhere", {"path", "reason"}});
    s.push_back({re(R"(^This desktop session has no message bus to reach it on\. Close it, then start Loop Keep again\.$)"),
                 "shell.noBus",
                 {}});
    s.push_back({re(R"(^It did not answer within (\d+) seconds: it may be stopped or not responding\. End it, then start Loop Keep again\.$)"),
                 "shell.noAnswer",
                 {"seconds"}});
    s.push_back({re(R"(^It runs in another desktop session or under another user account, so its window cannot be brought forward here\. Close it there, then start Loop Keep again\.$)"),
                 "shell.otherSession",
                 {}});
    s.push_back({re(R"(^Its window could not be brought forward \(([\s\S]*)\)\. Close it, then start Loop Keep again\.$)"),
                 "shell.notForward",
                 {"error"}});
    // A lock file that cannot be opened, and why.
    s.push_back({re(R"(^Loop Keep cannot tell whether another Loop Keep is using this library\.$)"), "shell.lockTitle", {}});
    // The path match is the shortest one because the reason can hold the same words. In "Its lock
    // file /d/lock cannot be opened: it cannot be opened: Permission denied. Only one…" the path
    // is /d/lock, and the reason "it cannot be opened: Permission denied" is then read as
    // shell.lockNotOpened.
    s.push_back({re(R"(^Its lock file ([\s\S]+?) cannot be opened: ([\s\S]+)\. Only one Loop Keep at a time may work on a library, and this file is how each knows\. If no Loop Keep is running, remove the lock file \(it holds nothing of your library\), then start Loop Keep again\.$)"),
                 "shell.lockUnopenable",
                 {"path", "reason"}});
    s.push_back({re(R"(^it is a folder$)"), "shell.lockFolder", {}});
    s.push_back({re(R"(^it is no regular file$)"), "shell.lockNotFile", {}});
    s.push_back({re(R"(^it belongs to another user account \(([^)]*)\) and cannot be opened: ([\s\S]*)$)"),
                 "shell.lockOtherAccount",
                 {"name", "error"}});
    s.push_back({re(R"(^it cannot be opened: ([\s\S]*)$)"), "shell.lockNotOpened", {"error"}});
    s.push_back({re(R"(^it is a link to ([\s\S]+?), which leads nowhere$)"), "shell.lockLinkNowhere", {"path"}});
    s.push_back({re(R"(^it is a link to ([\s\S]+?), a folder$)"), "shell.lockLinkFolder", {"path"}});
    s.push_back({re(R"(^it is a link to ([\s\S]+?), no regular file$)"), "shell.lockLinkNotFile", {"path"}});
    s.push_back({re(R"(^it is a link to ([\s\S]+?), which belongs to another user account \(([^)]*)\) and cannot be opened: ([\s\S]*)$)"),
                 "shell.lockLinkOtherAccount",
                 {"path", "name", "error"}});
    s.push_back({re(R"(^it is a link to ([\s\S]+?), which cannot be opened: ([\s\S]*)$)"),
                 "shell.lockLinkNotOpened",
                 {"path", "error"}});
    return s;
  }();
  return all;
}

// `text` with each "{name}" of `names` replaced by its value.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const std::string mark = "{" + name + "}";
    // The search goes on behind the inserted value, so a value that contains its own mark does not
    // make the loop run forever.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }
  return text;
}

}  // namespace

std::string refusal_in_language(std::string_view english, const TextLookup& lookup) {
  // The match keeps iterators into this string, so it has to outlive the loop.
  const std::string text(english);
  for (const auto& sentence : sentences()) {
    std::smatch match;
    if (!std::regex_match(text, match, sentence.pattern)) continue;
    const auto form = lookup(sentence.key);
    // Leaves before the parts are read, so a reason inside the sentence stays in English as well.
    if (!form) return text;
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < sentence.parts.size(); ++i) {
      // Group 0 is the whole match, hence the offset of one.
      const std::string part = match[i + 1].str();
      const std::string name = sentence.parts[i];
      // The recursion ends because a reason is always shorter than the sentence around it. Paths,
      // names and system errors go in as they are.
      values.emplace_back(name, name == "reason" ? refusal_in_language(part, lookup) : part);
    }
    return fill(*form, values);
  }
  return text;
}

}  // namespace lk::shell
