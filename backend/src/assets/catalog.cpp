/*
 * Looks up one text by its dotted key in a language's JSON catalog, taken from the asset table,
 * and turns to the English one when that gives none. Each lookup decodes and parses the catalog
 * again.
 */
#include "assets/catalog.hpp"

#include "record/error.hpp"
#include "record/value.hpp"

namespace lk::assets {

namespace {

std::optional<std::string> text_in(const AssetTable& table, std::string_view code, std::string_view key) {
  const auto bytes = table.get(catalog_key(code));
  if (!bytes) return std::nullopt;
  json::Value root;
  try {
    root = json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  } catch (const json::Error&) {
    return std::nullopt;
  }
  const json::Value* node = &root;
  std::string_view rest = key;
  // Goes one level down per part: "a.b" finds "a", then "b" inside it. A missing part makes node
  // null and ends the walk.
  while (node) {
    const auto dot = rest.find('.');
    node = node->find(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (!node || node->kind() != json::Value::Kind::String) return std::nullopt;
  return node->as_string();
}

}  // namespace

std::string catalog_key(std::string_view code) {
  return "/src/renderer/src/i18n/locales/" + std::string(code) + ".json";
}

std::optional<std::string> catalog_text(const AssetTable& table, std::string_view code, std::string_view key) {
  if (auto own = text_in(table, code, key)) return own;
  if (code == "en") return std::nullopt;
  return text_in(table, "en", key);
}

}  // namespace lk::assets
