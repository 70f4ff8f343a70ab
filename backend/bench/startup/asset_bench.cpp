// Cost of serving pages from the embedded table: one lookup, and a whole
// decode of a page and of the largest file (nothing is cached).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "assets/embedded.hpp"

using lk::assets::embedded_table;

static void BM_LookupEveryKey(benchmark::State& state) {
  const auto& t = embedded_table();
  // The keys are copied out before timing starts, so key_at and the string building stay out of
  // the measured lookups.
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < t.size(); ++i) keys.emplace_back(t.key_at(i));
  for (auto _ : state)
    for (const auto& k : keys) benchmark::DoNotOptimize(t.stream(k));
  // Each iteration looks up every key, so the rate is per lookup: 3 passes over 40 keys count as
  // 120 items.
  state.SetItemsProcessed(state.iterations() * std::int64_t(keys.size()));
}
BENCHMARK(BM_LookupEveryKey);

static void BM_ServeMainPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lk::assets::resolve(embedded_table(), "/"));
}
BENCHMARK(BM_ServeMainPage);

static void BM_DecodeLargestFile(benchmark::State& state) {
  const auto& t = embedded_table();
  std::string largest;
  std::size_t size = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    auto s = t.stream(t.key_at(i));
    // The strict comparison keeps the first of equally large streams, and a key without a stream
    // is skipped.
    if (s && s->size() > size) size = s->size(), largest = t.key_at(i);
  }
  std::size_t out = 0;
  for (auto _ : state) {
    auto bytes = t.get(largest);
    // Throughput counts the bytes get returned, or 0 when it returned nothing.
    out = bytes ? bytes->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(out));
  state.SetLabel(largest);
}
BENCHMARK(BM_DecodeLargestFile)->Unit(benchmark::kMillisecond);
