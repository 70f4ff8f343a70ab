/*
 * Parses, prints and orders versions. SemVer::parse cuts the text at the first "+", then at the
 * first "-" before it, then at the dots, and checks each piece. The pre-release and build parts
 * are kept as dotted strings, which compare splits again and walks until the first difference.
 * Parsing refuses a leading "v", so strip_v has to run first where one may occur.
 */
#include "agents/updater/semver.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace lk::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// Also true for an empty string, so read_number and check_identifiers test for emptiness first.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::string quoted(std::string_view text) { return std::string("\"").append(text).append("\""); }

// `part` is the piece to read, `what` names it in errors and `text` is the whole version quoted
// there. "0" is accepted, "01" is not.
Result<std::uint64_t> read_number(std::string_view part, std::string_view what, std::string_view text) {
  if (part.empty()) return fail("unexpected end of input while parsing " + std::string(what) + " version number in " + quoted(text));
  if (!all_digits(part)) return fail("unexpected character in " + std::string(what) + " version number of " + quoted(text));
  if (part.size() > 1 && part[0] == '0')
    return fail("invalid leading zero in " + std::string(what) + " version number of " + quoted(text));
  std::uint64_t v = 0;
  for (char c : part) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so `v` cannot wrap: at 1844674407370955161 a next digit of 5
    // still fits and gives the maximum, while 6 is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
      return fail("value of " + std::string(what) + " version number exceeds u64::MAX in " + quoted(text));
    v = v * 10 + d;
  }
  return Result<std::uint64_t>::success(v);
}

// Empty pieces are kept: "1.2." gives three parts, the last one empty, and an empty input gives
// one empty part. The callers report them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

Status check_identifiers(std::string_view part, bool pre, std::string_view text) {
  const std::string what = pre ? "pre-release" : "build metadata";
  for (std::string_view id : split_dots(part)) {
    if (id.empty()) return fail("empty identifier segment in " + what + " of " + quoted(text));
    if (!std::all_of(id.begin(), id.end(), is_ident_char))
      return fail("unexpected character in " + what + " of " + quoted(text));
    // Only purely numeric pre-release identifiers are refused here: "rc.01" fails, while "0a"
    // passes, and so does "01" in build metadata.
    if (pre && id.size() > 1 && id[0] == '0' && all_digits(id))
      return fail("invalid leading zero in pre-release identifier of " + quoted(text));
  }
  return Status::success();
}

// Numeric identifiers by value: fewer significant digits is smaller.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Compares digit strings without converting them, so their length has no limit. "007" against
  // "10" becomes "7" against "10", and the shorter is smaller; all zeros become empty.
  const auto sa = a.find_first_not_of('0'), sb = b.find_first_not_of('0');
  const std::string_view va = sa == std::string_view::npos ? std::string_view{} : a.substr(sa);
  const std::string_view vb = sb == std::string_view::npos ? std::string_view{} : b.substr(sb);
  if (va.size() != vb.size()) return va.size() <=> vb.size();
  if (auto c = va.compare(vb) <=> 0; c != 0) return c;
  return a.size() <=> b.size();  // "01" after "1" keeps the order total
}

std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b) {
  const auto ia = split_dots(a), ib = split_dots(b);
  for (std::size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
    // A numeric identifier ranks below an alphanumeric one, so "alpha.1" comes before
    // "alpha.beta".
    const bool na = all_digits(ia[i]), nb = all_digits(ib[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (na && nb) c = compare_numeric(ia[i], ib[i]);
    else if (na) c = std::strong_ordering::less;
    else if (nb) c = std::strong_ordering::greater;
    else c = ia[i].compare(ib[i]) <=> 0;
    if (c != 0) return c;
  }
  // All shared positions are equal, so the longer list wins: "rc" is below "rc.1".
  return ia.size() <=> ib.size();
}

}  // namespace

// Returns a view into the caller's text. "v" alone becomes empty, which SemVer::parse refuses; a
// capital "V" stays.
std::string_view strip_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  std::string_view rest = text;
  std::string_view build, pre;
  // The "+" has to be cut first because build metadata may contain "-": "1.2.3+a-b" has no
  // pre-release part.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    // Refused here because further down an empty view means that the part is absent; the same
    // holds for `pre`.
    if (build.empty()) return fail("empty identifier segment in build metadata of " + quoted(text));
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (pre.empty()) return fail("empty identifier segment in pre-release of " + quoted(text));
  }
  const auto parts = split_dots(rest);
  if (parts.size() < 3) return fail("unexpected end of input while parsing version number in " + quoted(text));
  if (parts.size() > 3) return fail("unexpected character '.' after patch version number in " + quoted(text));
  SemVer v;
  LK_TRY_ASSIGN(major, read_number(parts[0], "major", text));
  LK_TRY_ASSIGN(minor, read_number(parts[1], "minor", text));
  LK_TRY_ASSIGN(patch, read_number(parts[2], "patch", text));
  v.major = major;
  v.minor = minor;
  v.patch = patch;
  if (!pre.empty()) LK_TRY(check_identifiers(pre, true, text));
  if (!build.empty()) LK_TRY(check_identifiers(build, false, text));
  v.pre = std::string(pre);
  v.build = std::string(build);
  return Result<SemVer>::success(std::move(v));
}

std::string SemVer::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

// Gives equal only when operator== holds too, since build metadata and leading zeros also count.
std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its own pre-releases: 1.0.0 is newer than 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (!a.pre.empty()) {
    if (auto c = compare_identifier_lists(a.pre, b.pre); c != 0) return c;
  }
  // The reverse of the pre-release rule: having build metadata ranks higher.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a.build.empty()) return std::strong_ordering::equal;
  return compare_identifier_lists(a.build, b.build);
}

}  // namespace lk::updater
