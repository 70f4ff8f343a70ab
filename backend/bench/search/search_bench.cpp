// find_duplicates, search and tag suggestions at library scale. Each case
// reports the peak heap bytes it allocated (PeakHeapBytes) besides its time.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <new>

#include "support/duplicate_reference.hpp"
#include "agents/duplicate/duplicates.hpp"
#include "agents/duplicate/finder.hpp"
#include "agents/search/library_search.hpp"
#include "agents/search/search.hpp"
#include "agents/search/tags.hpp"
#include "library_gen.hpp"

// Counting replacements of the global allocation functions; malloc and free
// pair up here, which GCC cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const long long live = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                         static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using lk::bench::GenItem;
using lk::bench::Names;

struct Peak {
  long long base = g_live.load();
  Peak() { g_peak.store(base); }
  double bytes() const { return static_cast<double>(g_peak.load() - base); }
};

std::vector<lk::duplicate::DuplicateFacts> facts_of(const std::vector<GenItem>& lib) {
  std::vector<lk::duplicate::DuplicateFacts> out;
  out.reserve(lib.size());
  for (const GenItem& it : lib)
    out.push_back({it.id, it.path, it.name, it.type, it.size, it.width, it.height, it.frames, it.duration});
  return out;
}

const std::vector<GenItem>& library(std::size_t n, Names names) {
  static std::vector<GenItem> cache[3][2];
  auto& slot = cache[static_cast<int>(names)][n > 10000];
  if (slot.size() != n) slot = lk::bench::generate_library(n, names);
  return slot;
}

lk::duplicate::Rules only(bool lk::duplicate::Rules::*rule) {
  lk::duplicate::Rules r{false, false, false, false, false, false, false};
  r.*rule = true;
  return r;
}

void run_finder(benchmark::State& state, const lk::duplicate::Rules& rules, Names names) {
  const auto& lib = library(static_cast<std::size_t>(state.range(0)), names);
  const auto facts = facts_of(lib);
  std::size_t groups = 0;
  double peak = 0;
  for (auto _ : state) {
    Peak p;
    auto g = lk::duplicate::find_duplicate_index_groups(facts, rules);
    groups = g.size();
    benchmark::DoNotOptimize(g);
    peak = p.bytes();
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["PeakHeapBytes"] = peak;
  state.counters["PeakHeapBytesPerItem"] = peak / static_cast<double>(lib.size());
}

void BM_FindDuplicates_Default(benchmark::State& s) { run_finder(s, lk::duplicate::Rules{}, Names::Words); }
void BM_FindDuplicates_FileTypeOnly(benchmark::State& s) {
  run_finder(s, only(&lk::duplicate::Rules::same_file_type), Names::Words);
}
void BM_FindDuplicates_NameOnly_Camera(benchmark::State& s) {
  run_finder(s, only(&lk::duplicate::Rules::similar_file_name), Names::Camera);
}
void BM_FindDuplicates_NameOnly_Words(benchmark::State& s) {
  run_finder(s, only(&lk::duplicate::Rules::similar_file_name), Names::Words);
}
void BM_FindDuplicates_NameOnly_Distinct(benchmark::State& s) {
  run_finder(s, only(&lk::duplicate::Rules::similar_file_name), Names::Distinct);
}
void BM_FindDuplicates_AllRules(benchmark::State& s) {
  run_finder(s, lk::duplicate::Rules{true, true, true, true, true, true, true}, Names::Words);
}
void BM_FindDuplicates_FpsOnly(benchmark::State& s) {
  run_finder(s, only(&lk::duplicate::Rules::same_fps), Names::Words);
}

// The pairwise definition, for comparison.
void BM_FindDuplicates_Reference_Default(benchmark::State& state) {
  const auto& lib = library(static_cast<std::size_t>(state.range(0)), Names::Words);
  const auto facts = facts_of(lib);
  for (auto _ : state) benchmark::DoNotOptimize(lk::duplicate::reference::find_groups(facts, lk::duplicate::Rules{}));
}

std::vector<lk::search::SearchEntry> entries_of(const std::vector<GenItem>& lib) {
  std::vector<lk::search::SearchEntry> out;
  out.reserve(lib.size());
  for (const GenItem& it : lib)
    out.push_back({it.id, it.title, it.name, it.tags, {it.date, 0}, it.usage});
  return out;
}

void run_search(benchmark::State& state, std::string_view query, lk::search::SearchOrder order) {
  const auto& lib = library(static_cast<std::size_t>(state.range(0)), Names::Words);
  const auto entries = entries_of(lib);
  std::size_t hits = 0;
  for (auto _ : state) {
    auto r = lk::search::search_entries(entries, query, order);
    hits = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_Search_TextAndTag(benchmark::State& s) {
  run_search(s, "cat tag:funny", lk::search::SearchOrder::DateAddedDescending);
}
void BM_Search_Text(benchmark::State& s) { run_search(s, "dance", lk::search::SearchOrder::NameAscending); }
void BM_Search_Empty(benchmark::State& s) { run_search(s, "", lk::search::SearchOrder::UsageCountDescending); }

void BM_TagSuggestions(benchmark::State& state) {
  const auto& lib = library(static_cast<std::size_t>(state.range(0)), Names::Words);
  for (auto _ : state) benchmark::DoNotOptimize(lk::search::suggest_tags(lib, "f"));
}

std::vector<lk::store::GifItem> gif_items_of(const std::vector<GenItem>& lib) {
  std::vector<lk::store::GifItem> out;
  out.reserve(lib.size());
  std::mt19937_64 rng(5);
  for (const GenItem& g : lib) {
    lk::store::GifItem it;
    it.id = lk::json::Uuid::parse(g.id);
    it.file_path = g.path;
    it.file_name = g.name;
    it.file_size = g.size;
    it.date_added = lk::json::DateTime{g.date, static_cast<uint32_t>(rng() % 1000000000)};
    it.title = g.title;
    it.tags = g.tags;
    it.usage_count = g.usage;
    it.file_type = g.type.empty() ? "gif" : g.type;
    it.width = g.width;
    it.height = g.height;
    it.frame_count = g.frames;
    it.duration_ms = g.duration;
    it.preview_path = "/home/user/.local/share/Loop Keep/previews/" + g.id + ".png";
    it.has_transparency = false;
    out.push_back(std::move(it));
  }
  return out;
}

const std::vector<lk::store::GifItem>& gif_library(std::size_t n, bool copies = true) {
  static std::vector<lk::store::GifItem> cache[2][2];
  auto& slot = cache[copies][n > 10000];
  if (slot.size() != n)
    slot = gif_items_of(copies ? library(n, Names::Words) : lk::bench::generate_library(n, Names::Words, 1, false));
  return slot;
}

// The one-minute load average (/proc/loadavg), without which a figure of a
// shared machine says little.
double load_average() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The anchor: Python grouping the same items by the keys the default rules
// compare, or by equal name keys for the similar-name rule alone, timed
// inside Python after it has read them; 0 for other rules.
double python_grouping_ms(const std::vector<lk::store::GifItem>& lib, const lk::store::DuplicateRules& rules) {
  const char* mode = rules == lk::store::DuplicateRules{}                       ? "keys"
                     : rules == only(&lk::duplicate::Rules::similar_file_name) ? "names"
                                                                               : nullptr;
  if (!mode) return 0;
  const std::string file = "duplicates-anchor-" + std::to_string(lib.size()) + ".tsv";
  if (FILE* f = std::fopen(file.c_str(), "w")) {
    for (const auto& it : lib) {
      auto num = [](const std::optional<uint32_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
      std::fprintf(f, "%s\t%s\t%lld\t%s\t%s\t%s\t%s\t%s\n", it.file_path.c_str(), it.file_name.c_str(),
                   static_cast<long long>(it.file_size), it.file_type.c_str(), num(it.frame_count).c_str(),
                   num(it.width).c_str(), num(it.height).c_str(), num(it.duration_ms).c_str());
    }
    std::fclose(f);
  }
  const std::string cmd = "python3 " LK_BENCH_SOURCE_DIR "/duplicates_anchor.py " + file + " " + mode;
  double ms = 0;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &ms) != 1) ms = 0;
    ::pclose(p);
  }
  std::remove(file.c_str());
  return ms;
}

// The whole find_duplicates after its argument: the compared fields copied
// under the library lock, the finder with the application-folder test of
// the members, and the check that the library still holds those fields with
// the reply text written from its items (under the lock again); against
// Python grouping the same items by the same keys, in the same run.
void run_command(benchmark::State& state, bool copies, const lk::store::DuplicateRules& rules = {}) {
  const auto& lib = gif_library(static_cast<std::size_t>(state.range(0)), copies);
  std::size_t bytes = 0, groups_found = 0;
  double peak = 0;
  double ms[3] = {0, 0, 0};  // fields, finder, reply text
  using clock = std::chrono::steady_clock;
  auto since = [](clock::time_point t) { return std::chrono::duration<double, std::milli>(clock::now() - t).count(); };
  for (auto _ : state) {
    Peak p;
    auto t = clock::now();
    const lk::duplicate::ComparedFields fields(lib);
    ms[0] += since(t);
    t = clock::now();
    const auto found = lk::duplicate::find_candidate_index_groups(fields.facts(), rules);
    ms[1] += since(t);
    t = clock::now();
    if (!fields.still_match(lib)) state.SkipWithError("the library changed");
    const std::string reply = lk::duplicate::duplicate_groups_reply_json(found, lib);
    ms[2] += since(t);
    bytes = reply.size();
    groups_found = found.size();
    peak = p.bytes();
  }
  const double n = static_cast<double>(state.iterations());
  const double total = (ms[0] + ms[1] + ms[2]) / n;
  const double anchor = python_grouping_ms(lib, rules);
  state.counters["FieldsMs"] = ms[0] / n;
  state.counters["FinderMs"] = ms[1] / n;
  state.counters["ReplyMs"] = ms[2] / n;
  state.counters["TotalMs"] = total;
  state.counters["PythonMs"] = anchor;
  state.counters["VsPython"] = anchor > 0 ? total / anchor : 0;
  state.counters["groups"] = static_cast<double>(groups_found);
  state.counters["ReplyBytes"] = static_cast<double>(bytes);
  state.counters["PeakHeapBytesPerItem"] = peak / static_cast<double>(lib.size());
  state.counters["Load1"] = load_average();
}

void BM_FindDuplicatesCommand_Default(benchmark::State& s) { run_command(s, true); }
void BM_FindDuplicatesCommand_NoDuplicates(benchmark::State& s) { run_command(s, false); }
// A small vocabulary of names: most items fall into a few large groups.
void BM_FindDuplicatesCommand_NameOnly_Words(benchmark::State& s) {
  run_command(s, true, only(&lk::duplicate::Rules::similar_file_name));
}

void BM_SearchLibrary(benchmark::State& state) {
  const auto& lib = gif_library(100000);
  const char* queries[] = {"cat tag:funny", "dance", ""};
  const char* query = queries[state.range(0)];
  std::size_t hits = 0;
  for (auto _ : state) {
    auto r = lk::search::search_library(lib, query, lk::store::SearchSortOption::DateAddedDescending);
    hits = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_SuggestTagsLibrary(benchmark::State& state) {
  const auto& lib = gif_library(100000);
  for (auto _ : state) benchmark::DoNotOptimize(lk::search::suggest_tags(std::span<const lk::store::GifItem>(lib), ""));
}

}  // namespace

BENCHMARK(BM_FindDuplicatesCommand_Default)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicatesCommand_NoDuplicates)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicatesCommand_NameOnly_Words)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLibrary)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuggestTagsLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicates_Default)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicates_FileTypeOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicates_NameOnly_Camera)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicates_NameOnly_Words)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicates_NameOnly_Distinct)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicates_FpsOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicates_AllRules)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicates_Reference_Default)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Search_TextAndTag)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_Text)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_Empty)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagSuggestions)->Arg(100000)->Unit(benchmark::kMillisecond);
