// find_duplicates, search and tag suggestions at library scale. Each case
// reports the peak heap bytes it allocated (PeakHeapBytes) besides its time.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <new>

#include "support/duplicate_reference.hpp"
#include "support/temp_dir.hpp"
#include "agents/duplicate/app_folders.hpp"
#include "agents/duplicate/duplicates.hpp"
#include "agents/duplicate/finder.hpp"
#include "agents/search/library_search.hpp"
#include "agents/search/search.hpp"
#include "agents/search/tags.hpp"
#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "commands/registry/registry.hpp"
#include "commands/state/app_state.hpp"
#include "sync/worker_pool.hpp"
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

// Where the benchmarks write what they make (libraries of 75 MB and more,
// the anchor's input): a private temporary folder, removed at the end.
const std::filesystem::path& bench_folder() {
  static const lk::test::TempDir folder("lk-search-bench");
  return folder.path();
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
  const std::string file = (bench_folder() / ("duplicates-anchor-" + std::to_string(lib.size()) + ".tsv")).string();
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

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The parts of find_duplicates one after another, as the command does them
// after its argument: the compared fields made from the library (once per
// change of the library, the command keeps them), the finder with the
// application-folder test of the members, and the reply text written from
// the library's items.
struct Parts {
  double fields = 0, finder = 0, reply = 0;
  std::size_t bytes = 0, groups = 0;
  double peak = 0;
  // The times summed, the rest as of the latest.
  void add(const Parts& p) {
    fields += p.fields;
    finder += p.finder;
    reply += p.reply;
    bytes = p.bytes;
    groups = p.groups;
    peak = p.peak;
  }
};
Parts time_parts(std::span<const lk::store::GifItem> lib, const lk::store::DuplicateRules& rules) {
  Parts out;
  Peak p;
  auto t = Clock::now();
  const lk::duplicate::ComparedFields fields(lib);
  out.fields = ms_since(t);
  t = Clock::now();
  const auto found = lk::duplicate::find_candidate_index_groups(fields.facts(), rules);
  out.finder = ms_since(t);
  t = Clock::now();
  const std::string reply = lk::duplicate::duplicate_groups_reply_json(found, lib);
  out.reply = ms_since(t);
  out.bytes = reply.size();
  out.groups = found.size();
  out.peak = p.bytes();
  return out;
}

void put_parts(benchmark::State& state, const Parts& sum, std::size_t items) {
  const double n = static_cast<double>(state.iterations());
  state.counters["FieldsMs"] = sum.fields / n;
  state.counters["FinderMs"] = sum.finder / n;
  state.counters["ReplyMs"] = sum.reply / n;
  state.counters["groups"] = static_cast<double>(sum.groups);
  state.counters["ReplyBytes"] = static_cast<double>(sum.bytes);
  state.counters["PeakHeapBytesPerItem"] = sum.peak / static_cast<double>(items);
}

// The parts on a generated library, against Python grouping the same items
// by the same keys, in the same run.
void run_command(benchmark::State& state, bool copies, const lk::store::DuplicateRules& rules = {}) {
  const auto& lib = gif_library(static_cast<std::size_t>(state.range(0)), copies);
  Parts sum;
  for (auto _ : state) sum.add(time_parts(lib, rules));
  put_parts(state, sum, lib.size());
  const double n = static_cast<double>(state.iterations());
  const double total = (sum.fields + sum.finder + sum.reply) / n;
  const double anchor = python_grouping_ms(lib, rules);
  state.counters["TotalMs"] = total;
  state.counters["PythonMs"] = anchor;
  state.counters["VsPython"] = anchor > 0 ? total / anchor : 0;
  state.counters["Load1"] = load_average();
}

// A library written by store/make_library.py with `words` words of
// vocabulary, and with `folders` real folders the items are spread over
// (0: six that do not exist), made once under the temporary folder and
// loaded by load_snapshot through the dispatcher, as the program holds it
// after a load, in a process of its own profile (fresh configuration and
// cache homes).
class LoadedLibrary {
 public:
  LoadedLibrary(int words, int folders)
      : home_((bench_folder() / ("library-" + std::to_string(words) + "-words-" + std::to_string(folders) + "-folders"))
                  .string()),
        data_("XDG_DATA_HOME", home_),
        config_("XDG_CONFIG_HOME", profile_ / "config"),
        cache_("XDG_CACHE_HOME", profile_ / "cache") {
    if (!std::filesystem::exists(home_ + "/Loop Keep/gif-library-snapshot.json")) {
      const std::string make = "python3 " LK_BENCH_SOURCE_DIR "/../store/make_library.py '" + home_ + "' --words " +
                               std::to_string(words) + " --folders " + std::to_string(folders) + " > /dev/null";
      if (std::system(make.c_str()) != 0) std::abort();
    }
    state_ = lk::commands::create_app_state();
    d_ = std::make_unique<lk::commands::Dispatcher>(state_, std::make_shared<lk::commands::HeadlessHost>(), pool_);
    lk::commands::register_all_commands(*d_);
    if (!call("load_snapshot", "{}").ok) std::abort();
  }
  ~LoadedLibrary() { pool_.wait_idle(); }

  lk::commands::Reply call(const std::string& name, const std::string& args) {
    std::promise<lk::commands::Reply> done;
    auto reply = done.get_future();
    d_->invoke(lk::commands::Request{name, "main", args, false},
               [&](const lk::commands::Reply& r) { done.set_value(r); });
    return reply.get();
  }
  lk::commands::AppState& state() { return *state_; }

 private:
  std::string home_;
  lk::test::TempDir profile_{"profile", bench_folder()};
  lk::test::ScopedEnv data_, config_, cache_;
  lk::sync::WorkerPool pool_{2};
  std::shared_ptr<lk::commands::AppState> state_;
  std::unique_ptr<lk::commands::Dispatcher> d_;
};

LoadedLibrary& loaded_library(int words, int folders) {
  bench_folder();  // made first, so it is removed after the libraries' programs have ended
  static std::map<std::pair<int, int>, std::unique_ptr<LoadedLibrary>> made;
  auto& slot = made[{words, folders}];
  if (!slot) slot = std::make_unique<LoadedLibrary>(words, folders);
  return *slot;
}

std::string rules_args(const lk::store::DuplicateRules& rules) {
  return "{\"rules\":" + lk::json::to_compact(rules) + "}";
}

// The page's find_duplicate_group_ids from request to reply through the
// dispatcher on a loaded library: the first request after an item changed
// (`ColdMs`: the compared fields are made again), the next one
// (`RequestMs`: they are kept), and one after a hold of the library's lock
// that changed nothing they compare, as a settings save does
// (`AfterSaveMs`: every item is looked at), each against Python grouping
// the library's items by the same keys in the same run (`ColdVsPython`,
// `VsPython`, `AfterSaveVsPython`), beside the parts of the request timed
// one by one on the same items, and find_duplicates with its copies of the
// members (`FullReplyMs`, `FullReplyBytes`), as outside callers ask.
void run_request(benchmark::State& state, int words, int folders, const lk::store::DuplicateRules& rules) {
  LoadedLibrary& lib = loaded_library(words, folders);
  const std::string args = rules_args(rules);
  const std::vector<lk::store::GifItem> items = lib.state().library.read()->gifs;
  Parts sum;
  double ms[3] = {0, 0, 0};  // cold, kept, after a save
  double full_ms = 0;
  std::size_t bytes = 0, full_bytes = 0;
  int64_t step = 1;
  for (auto _ : state) {
    // An item's size changes, back and forth: nothing the rules find.
    lib.state().library.lock()->gifs.back().file_size += step;
    step = -step;
    std::string replies[3];
    for (int k = 0; k < 3; ++k) {
      if (k == 2) lib.state().library.lock();
      const auto t = Clock::now();
      const auto r = lib.call("find_duplicate_group_ids", args);
      ms[k] += ms_since(t);
      if (!r.ok) state.SkipWithError(r.body.c_str());
      replies[k] = std::move(r.body);
    }
    if (replies[1] != replies[0] || replies[2] != replies[0]) state.SkipWithError("the replies differ");
    bytes = replies[0].size();
    const auto t = Clock::now();
    const auto full = lib.call("find_duplicates", args);
    full_ms += ms_since(t);
    if (!full.ok) state.SkipWithError(full.body.c_str());
    full_bytes = full.body.size();
    state.PauseTiming();
    sum.add(time_parts(items, rules));
    state.ResumeTiming();
  }
  sum.bytes = bytes;  // the reply's, not the parts' own
  put_parts(state, sum, items.size());
  const double n = static_cast<double>(state.iterations());
  const double anchor = python_grouping_ms(items, rules);
  const char* names[3] = {"Cold", "Request", "AfterSave"};
  for (int k = 0; k < 3; ++k) {
    state.counters[std::string(names[k]) + "Ms"] = ms[k] / n;
    state.counters[k == 1 ? std::string("VsPython") : std::string(names[k]) + "VsPython"] =
        anchor > 0 ? ms[k] / n / anchor : 0;
  }
  state.counters["FullReplyMs"] = full_ms / n;
  state.counters["FullReplyBytes"] = static_cast<double>(full_bytes);
  state.counters["PythonMs"] = anchor;
  state.counters["Load1"] = load_average();
}

// The application-folder test of find_duplicates' members alone, on files
// that exist, each in a real folder of its own beside many others or a
// thousand to a folder (made once under the temporary folder): the time a
// path.
void BM_AppFolderTest(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto per_folder = static_cast<std::size_t>(state.range(1));
  static std::map<std::pair<std::size_t, std::size_t>, std::vector<std::string>> made;
  auto& paths = made[{n, per_folder}];
  if (paths.empty()) {
    const std::filesystem::path base =
        bench_folder() / ("app-folder-test-" + std::to_string(n) + "-" + std::to_string(per_folder));
    for (std::size_t i = 0; i < n; ++i) {
      const std::filesystem::path folder = base / ("Folder " + std::to_string(i / per_folder + 1));
      if (i % per_folder == 0) std::filesystem::create_directories(folder);
      paths.push_back((folder / ("clip " + std::to_string(i) + ".gif")).string());
      std::FILE* f = std::fopen(paths.back().c_str(), "w");
      if (!f) std::abort();
      std::fclose(f);
    }
  }
  const std::vector<std::string_view> views(paths.begin(), paths.end());
  std::size_t inside = 0;
  for (auto _ : state) {
    const std::vector<bool> r = lk::duplicate::AppFolderTest().contains_each(views);
    inside = static_cast<std::size_t>(std::count(r.begin(), r.end(), true));
  }
  if (inside != 0) state.SkipWithError("a path was taken for the application's own");
  state.counters["NsPerPath"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                               benchmark::Counter::kInvert);
  state.counters["Load1"] = load_average();
}

void BM_FindDuplicatesCommand_Default(benchmark::State& s) { run_command(s, true); }
void BM_FindDuplicatesCommand_NoDuplicates(benchmark::State& s) { run_command(s, false); }
// A small vocabulary of names: most items fall into a few large groups.
void BM_FindDuplicatesCommand_NameOnly_Words(benchmark::State& s) {
  run_command(s, true, only(&lk::duplicate::Rules::similar_file_name));
}
// make_library.py's library of 16 words: distinct names, no duplicates
// under the default rules.
void BM_FindDuplicatesRequest_Default_NoDuplicates(benchmark::State& s) { run_request(s, 16, 0, {}); }
// Its shape with 36 words: mostly distinct names (three of 36 words and a
// number), most of them similar to another.
void BM_FindDuplicatesRequest_NameOnly_Vocabulary(benchmark::State& s) {
  run_request(s, 36, 0, only(&lk::duplicate::Rules::similar_file_name));
}
// The same names, each file in a real folder of its own: every member's
// folder is one the application-folder test has not met before.
void BM_FindDuplicatesRequest_NameOnly_Vocabulary_OwnFolders(benchmark::State& s) {
  run_request(s, 36, 100000, only(&lk::duplicate::Rules::similar_file_name));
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
BENCHMARK(BM_FindDuplicatesRequest_Default_NoDuplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicatesRequest_NameOnly_Vocabulary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDuplicatesRequest_NameOnly_Vocabulary_OwnFolders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppFolderTest)->Args({100000, 1})->Args({100000, 1000})->Unit(benchmark::kMillisecond);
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
