#pragma once
// The front end's message catalogs as the back end reads them: for the few
// texts of its own windows, shown before any page exists. The catalogs are
// embedded with the pages, one JSON document per language.
#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"

namespace lk::assets {

// The table key of a language's catalog: "/src/renderer/src/i18n/locales/{code}.json".
std::string catalog_key(std::string_view code);

// The text at a dotted key ("shell.busyTitle") in the catalog of `code`,
// else in the English one; nullopt when neither holds a text there (or the
// catalog does not parse).
std::optional<std::string> catalog_text(const AssetTable& table, std::string_view code, std::string_view key);

}  // namespace lk::assets
