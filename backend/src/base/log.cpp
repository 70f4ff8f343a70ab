/*
 * Builds log lines, cleans them of secrets and address queries, and writes them to the sink or a
 * standard stream. info and error both go through write, which first checks whether the calling
 * thread is holding its lines back. g_mutex guards the sink and the secret list and is kept until
 * a line is out, so lines from several threads do not mix.
 */
#include "base/log.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace lk::log {
namespace {

std::mutex g_mutex;
Sink g_sink;
// Per thread, so a hold on one thread leaves the others writing directly, and reading it needs no
// lock.
thread_local HeldLines* t_held = nullptr;
std::vector<std::string> g_secrets;

bool ends_address(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == ')' ||
         c == '>' || c == ']' || c == ',';
}

// Removes "?…" / "#…" from every "scheme://…" address in `s`.
std::string strip_queries(std::string s) {
  std::size_t pos = 0;
  while ((pos = s.find("://", pos)) != std::string::npos) {
    std::size_t end = pos + 3;
    while (end < s.size() && !ends_address(s[end]) && s[end] != '?' && s[end] != '#') ++end;
    if (end < s.size() && (s[end] == '?' || s[end] == '#')) {
      std::size_t stop = end;
      while (stop < s.size() && !ends_address(s[stop])) ++stop;
      s.erase(end, stop - end);
    }
    pos = end;
  }
  return s;
}

// The caller must hold g_mutex, which is not recursive; that is why write calls this and not
// redact.
std::string redact_locked(std::string_view text) {
  std::string s(text);
  for (const auto& secret : g_secrets) {
    std::size_t pos = 0;
    while ((pos = s.find(secret, pos)) != std::string::npos) {
      s.replace(pos, secret.size(), "***");
      // Searching resumes behind the asterisks, so a secret made of asterisks cannot match its own
      // replacement forever.
      pos += 3;
    }
  }
  return strip_queries(std::move(s));
}

void write(Stream stream, std::string_view tag, std::string_view text) {
  if (t_held) {
    // Held lines are stored as given; redaction happens at replay, with the secrets registered
    // then.
    t_held->lines.push_back({stream, std::string(tag), std::string(text)});
    return;
  }
  std::lock_guard lock(g_mutex);
  std::string line;
  if (!tag.empty()) {
    line.reserve(tag.size() + 3 + text.size());
    line.push_back('[');
    line.append(tag);
    line.append("] ");
  }
  line.append(text);
  line = redact_locked(line);
  if (g_sink) {
    // The sink runs under g_mutex, so it must not log, redact or change secrets itself.
    g_sink(stream, line);
    return;
  }
  line.push_back('\n');
  FILE* f = stream == Stream::Out ? stdout : stderr;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fflush(f);
}

}  // namespace

void info(std::string_view tag, std::string_view text) { write(Stream::Out, tag, text); }
void error(std::string_view tag, std::string_view text) { write(Stream::Err, tag, text); }

void HeldLines::replay() const {
  for (const Line& l : lines) write(l.stream, l.tag, l.text);
}

// Scopes nest through previous_, so they must end in reverse order on the thread that opened them.
HoldLines::HoldLines(HeldLines& into) : previous_(t_held) { t_held = &into; }
HoldLines::~HoldLines() { t_held = previous_; }

void add_secret(std::string_view secret) {
  if (secret.empty()) return;
  std::lock_guard lock(g_mutex);
  if (std::find(g_secrets.begin(), g_secrets.end(), secret) != g_secrets.end()) return;
  g_secrets.emplace_back(secret);
  // Longest first, so a secret that contains another is replaced whole.
  std::sort(g_secrets.begin(), g_secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void remove_secret(std::string_view secret) {
  std::lock_guard lock(g_mutex);
  g_secrets.erase(std::remove(g_secrets.begin(), g_secrets.end(), secret), g_secrets.end());
}

std::string redact(std::string_view text) {
  std::lock_guard lock(g_mutex);
  return redact_locked(text);
}

std::string without_query(std::string_view address) {
  auto cut = address.find_first_of("?#");
  return std::string(address.substr(0, cut));
}

void set_sink(Sink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace lk::log
