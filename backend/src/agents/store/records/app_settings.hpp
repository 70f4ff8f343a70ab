#pragma once
// The user's settings, stored inside the snapshot. Every field has a
// default; a missing member or array element takes it.
#include <cstdint>
#include <optional>
#include <string>

#include "agents/store/enums/enums.hpp"
#include "agents/store/records/duplicate_rules.hpp"
#include "record/json.hpp"

namespace lk::store {

struct AppSettings {
  bool autostart_enabled = false;
  bool disable_lazy_loading = false;
  std::string search_shortcut = "Ctrl+F";
  UpdateMode update_mode = UpdateMode::Manual;
  std::optional<std::string> language;  // written as null when unset
  EmojiSkinTone emoji_skin_tone = EmojiSkinTone::Light;
  bool hide_stickers_from_all = false;
  std::uint32_t gif_hover_delay_ms = 0;
  std::optional<std::string> giphy_api_key;  // written as null when unset
  DuplicateRules duplicate_rules;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

const lk::json::Record<AppSettings>& json_record(const AppSettings*);

AppSettings default_app_settings();

}  // namespace lk::store
