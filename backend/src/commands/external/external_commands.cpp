/*
 * Answers the page's requests to external GIF providers. A search or trending request reads its
 * arguments, locks the shared provider list, finds the provider by name, runs the request and
 * turns the resulting page into a reply after the lock is released. Requests over all providers
 * follow the same lock, collect, release pattern without the lookup. Key validation stays apart
 * from the shared list and builds a temporary provider.
 */
#include "commands/external/external_commands.hpp"

#include "agents/external_api/giphy/giphy_provider.hpp"
#include "agents/external_api/registry.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/state/giphy_key.hpp"
#include "text/text.hpp"

namespace lk::commands {
namespace {

using external::ExternalContentType;

// Case and outer spaces are ignored, so " Stickers " selects stickers. A missing argument or other
// text falls back to GIFs instead of failing.
ExternalContentType content_type(const std::optional<std::string>& arg) {
  if (arg && text::to_lower(text::trim(*arg)) == "stickers") return ExternalContentType::Stickers;
  return ExternalContentType::Gifs;
}

Reply page_reply(lk::Result<external::ExternalSearchResult> page) {
  if (!page) return Reply::error(std::move(page).error());
  return Reply::json(external::external_search_result_response(std::move(page).value()));
}

// The named provider's page, with the provider list held for the request.
template <class Run>
Reply with_provider(Call& c, const std::string& name, Run&& run) {
  auto providers = lock_providers(c.state());
  // The pointer belongs to the locked list, so it is valid only until the release below; the page
  // itself is a separate result and is converted afterwards.
  const external::ExternalProvider* p = external::find_provider(*providers, name);
  if (!p) return Reply::error("Provider '" + name + "' not found");
  auto page = run(*p);
  providers.release();
  return page_reply(std::move(page));
}

Reply search_external_provider(Call& c) {
  const auto name = c.arg<std::string>("provider");
  const auto query = c.arg<std::string>("query");
  const auto limit = c.optional_arg<std::uint32_t>("limit");
  auto token = c.optional_arg<std::string>("pageToken");
  const auto type = content_type(c.optional_arg<std::string>("contentType"));
  // The token is moved out of the enclosing function, which is fine because with_provider runs
  // this callback at most once.
  return with_provider(c, name, [&](const external::ExternalProvider& p) {
    return p.search(query, limit, std::move(token), type);
  });
}

Reply get_trending_gifs(Call& c) {
  const auto name = c.arg<std::string>("provider");
  const auto limit = c.optional_arg<std::uint32_t>("limit");
  auto token = c.optional_arg<std::string>("pageToken");
  const auto type = content_type(c.optional_arg<std::string>("contentType"));
  return with_provider(c, name, [&](const external::ExternalProvider& p) {
    return p.trending(limit, std::move(token), type);
  });
}

// Takes neither a page token nor a content type, unlike the search of a single provider.
Reply search_all_providers(Call& c) {
  const auto query = c.arg<std::string>("query");
  const auto limit = c.optional_arg<std::uint32_t>("limit");
  auto providers = lock_providers(c.state());
  auto pages = external::search_all(*providers, query, limit);
  providers.release();
  return Reply::of(pages);
}

Reply get_external_provider_status(Call& c) {
  auto providers = lock_providers(c.state());
  // Names and statuses are read under one lock, so both describe the same provider list.
  auto statuses = external::collect_provider_statuses(external::collect_provider_names(*providers), *providers);
  providers.release();
  return Reply::of(statuses);
}

Reply list_external_providers(Call& c) {
  auto providers = lock_providers(c.state());
  auto names = external::collect_provider_names(*providers);
  providers.release();
  return Reply::of(names);
}

// Takes no shared state: a provider of its own, with a client of its own,
// asks for one trending GIF.
Reply validate_giphy_api_key(Call& c) {
  const auto candidate = c.arg<std::string>("apiKey");
  // A view into candidate, which must outlive it; the provider below gets its own string. The
  // trimmed key is what gets tested, and it is not stored here.
  const std::string_view key = text::trim(candidate);
  if (key.empty()) return Reply::error("API key is required");
  const auto endpoint = external::GiphyEndpoint::from_config();
  external::GiphyProvider probe(std::string(key), external::new_giphy_client(endpoint), endpoint);
  if (!probe.trending(1, std::nullopt, ExternalContentType::Gifs)) return Reply::error("GIPHY rejected this API key");
  return Reply::null();
}

}  // namespace

// Also registers the commands for single external GIFs, so the caller needs only this one call.
void register_external_commands(Dispatcher& d) {
  d.add("search_external_provider", Mode::Async, search_external_provider);
  d.add("get_trending_gifs", Mode::Async, get_trending_gifs);
  d.add("search_all_providers", Mode::Async, search_all_providers);
  d.add("get_external_provider_status", Mode::Async, get_external_provider_status);
  d.add("list_external_providers", Mode::Async, list_external_providers);
  d.add("validate_giphy_api_key", Mode::Async, validate_giphy_api_key);
  register_external_gif_commands(d);
}

}  // namespace lk::commands
