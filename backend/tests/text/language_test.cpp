/*
 * Runs tables of inputs through the language functions and compares the codes and titles they
 * give. The first test covers the Swedish-or-English choice, from a code, a saved setting or the
 * environment; the second covers the wider set of languages read from the environment alone. Both
 * change LC_ALL, LC_MESSAGES and LANG for the whole process, so each row sets or unsets all three,
 * and the tests leave them unset.
 */
#include "text/language.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace lk::text {
namespace {

TEST(Language, CodesTitlesAndTheEnvironment) {
  struct Case {
    std::optional<std::string> text;
    const char* code;
  } cases[] = {{"sv", "sv"}, {"SV", "sv"}, {"  sv  ", "sv"}, {"sv-SE", "sv"}, {"sv_SE.UTF-8", "sv"},
               {"sv.UTF-8", "sv"}, {"se", "en"}, {"svenska", "en"}, {"de", "en"}, {"en-US", "en"},
               {"", "en"}, {std::nullopt, "en"}};
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_language_code(c.text), c.code) << c.text.value_or("<none>");
    // The title function takes text, not an optional, so a missing code goes in as an empty string
    // and must give the English title.
    EXPECT_EQ(help_window_title(c.text.value_or("")), std::string(c.code) == "sv" ? "Hjalp" : "Help");
  }
  // The exact word "system", a blank setting and a missing one consult the environment; "System"
  // does not and falls to English. A real code such as "sv" wins over LC_ALL.
  struct Env {
    std::optional<std::string> setting;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* code;
  } envs[] = {
      {"system", nullptr, nullptr, "sv_SE.UTF-8", "sv"},
      {"system", "", nullptr, "sv_SE.UTF-8", "en"},  // an empty LC_ALL decides
      {std::nullopt, nullptr, nullptr, nullptr, "en"},
      {"   ", nullptr, "sv", "en", "sv"},
      {"System", nullptr, nullptr, "sv_SE.UTF-8", "en"},
      {"sv", "en_US", nullptr, nullptr, "sv"},
      {std::nullopt, "\xff\xfe", nullptr, "sv", "sv"},  // not valid UTF-8: passed over
  };
  for (const auto& e : envs) {
    // A null pointer unsets the variable and an empty string sets it to empty. The difference
    // matters: with LANG at sv_SE.UTF-8, an unset LC_ALL gives "sv" but an empty one gives "en".
    auto set = [](const char* n, const char* v) { v ? ::setenv(n, v, 1) : ::unsetenv(n); };
    set("LC_ALL", e.lc_all);
    set("LC_MESSAGES", e.lc_messages);
    set("LANG", e.lang);
    EXPECT_EQ(resolve_ui_language(e.setting), e.code) << e.setting.value_or("<none>");
  }
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(v);
}

// LC_ALL goes before LC_MESSAGES, and that before LANG: with fr_CA.UTF-8, fi_FI and de_DE the
// answer is "fr". Both nb and no give "nb", and an unsupported language such as pt_BR gives "en".
TEST(Language, TheEightInterfaceLanguagesFromTheEnvironment) {
  struct Env {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* code;
  } envs[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de"},
      {nullptr, "fi_FI", "de_DE.UTF-8", "fi"},
      {"fr_CA.UTF-8", "fi_FI", "de_DE", "fr"},
      {nullptr, nullptr, "nb_NO.UTF-8", "nb"},
      {nullptr, nullptr, "no_NO", "nb"},
      {nullptr, nullptr, "DA", "da"},
      {nullptr, nullptr, "es-ES", "es"},
      {nullptr, nullptr, "sv_FI@euro", "sv"},
      {nullptr, nullptr, "pt_BR.UTF-8", "en"},
      {nullptr, nullptr, "C", "en"},
      {"", nullptr, "de_DE", "en"},  // an empty LC_ALL decides
      {nullptr, nullptr, nullptr, "en"},
      {"\xff\xfe", nullptr, "es", "es"},  // not valid UTF-8: passed over
  };
  auto set = [](const char* n, const char* v) { v ? ::setenv(n, v, 1) : ::unsetenv(n); };
  for (const auto& e : envs) {
    set("LC_ALL", e.lc_all);
    set("LC_MESSAGES", e.lc_messages);
    set("LANG", e.lang);
    // LANG is null in one row, so the message needs a replacement text.
    EXPECT_EQ(environment_interface_language(), e.code) << (e.lang ? e.lang : "<none>");
  }
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(v);
}

}  // namespace
}  // namespace lk::text
