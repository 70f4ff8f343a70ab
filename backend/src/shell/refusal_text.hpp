#pragma once
// The refusal window (another program holds the library) in the user's
// language. Its title and text are made of fixed English sentences, which
// the log keeps as they are; for the window each known sentence is read
// through its message-catalog key, and any other part (a system's own error
// text, a path) stays as it was written.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lk::shell {

// A catalog lookup by dotted key; nullopt when the catalogs lack it.
using TextLookup = std::function<std::optional<std::string>(std::string_view key)>;

// `english` in the lookup's language: a known sentence through its key with
// its parts filled in, else `english` unchanged (also when the lookup has
// no text for the key).
std::string refusal_in_language(std::string_view english, const TextLookup& lookup);

}  // namespace lk::shell
