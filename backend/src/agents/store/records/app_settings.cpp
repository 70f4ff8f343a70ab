/*
 * Maps the settings to their JSON member names in one table, built on the first call and shared by
 * all later ones.
 */
#include "agents/store/records/app_settings.hpp"

namespace lk::store {
using lk::json::Record;
using lk::json::Unset;

// The parameter has no name and is never read; its type alone selects this overload among the
// records.
const Record<AppSettings>& json_record(const AppSettings*) {
  using R = AppSettings;
  // std::move lets r take over the chained table instead of copying it.
  static const Record<R> r = std::move(Record<R>("AppSettings")
                                           .defaulted("autostart_enabled", &R::autostart_enabled)
                                           .defaulted("disable_lazy_loading", &R::disable_lazy_loading)
                                           .defaulted("search_shortcut", &R::search_shortcut)
                                           .defaulted("update_mode", &R::update_mode)
                                           .optional("language", &R::language, Unset::Null)
                                           .defaulted("emoji_skin_tone", &R::emoji_skin_tone)
                                           .defaulted("hide_stickers_from_all", &R::hide_stickers_from_all)
                                           .defaulted("gif_hover_delay_ms", &R::gif_hover_delay_ms)
                                           .optional("giphy_api_key", &R::giphy_api_key, Unset::Null)
                                           .defaulted("duplicate_rules", &R::duplicate_rules));
  return r;
}

// The values come from the member initialisers of AppSettings, so a default is changed there.
AppSettings default_app_settings() { return AppSettings{}; }

}  // namespace lk::store
