// Reading and writing a large generated document of library records
// (about 40 MB pretty-printed), reported as bytes per second.
#include <benchmark/benchmark.h>

#include <random>

#include "agents/store/enums/enums.hpp"
#include "support/test_records.hpp"

namespace {

using namespace lk::json;

// Measures JSON reading and writing on one generated document of 100,000 library records. make_doc
// builds it, and doc(), pretty_text() and compact_text() each keep their result in a static made
// on first use, so the benchmarks share the same input. json_record ties the members of Doc to
// their JSON names. Reading is timed from text straight into Doc, and also split into text to
// Value and Value to Doc; writing is timed with fresh and with reused buffers.
struct Doc {
  lk::store::Version version = lk::store::Version::V2;
  std::vector<rt::IndexedFolder> indexed_folders;
  std::vector<rt::TestGifItem> gifs;
  lk::store::FilterMode filter_mode;
};

}  // namespace

namespace {
// The pointer parameter only selects the overload for Doc; its value is not read. The description
// is built once and then shared.
const Record<Doc>& json_record(const Doc*) {
  static const Record<Doc> r = std::move(Record<Doc>("Doc")
                                             .required("version", &Doc::version)
                                             .required("indexed_folders", &Doc::indexed_folders)
                                             .required("gifs", &Doc::gifs)
                                             .required("filter_mode", &Doc::filter_mode));
  return r;
}

Doc make_doc(std::size_t items) {
  // A fixed seed makes the generated fields the same in each run; the folder ids below come from
  // Uuid::random instead.
  std::mt19937_64 rng(42);
  Doc d;
  d.filter_mode = lk::store::FilterMode::tag("funny cats");
  for (int f = 0; f < 20; ++f) {
    rt::IndexedFolder folder;
    folder.id = Uuid::random();
    // The backslashes must be escaped in JSON, so paths exercise more than plain copying of
    // characters.
    folder.path = "C:\\Users\\someone\\Pictures\\GIFs\\folder " + std::to_string(f);
    folder.date_added = DateTime::from_unix_nanos(1'700'000'000'000'000'000 + f);
    d.indexed_folders.push_back(folder);
  }
  // One tag is non-ASCII and one contains quotes, so tags cover escaping too.
  static const char* kTags[] = {"funny", "cat", "reaction", "dance", "wow", "loop", "caf\u00e9", "\"quoted\""};
  for (std::size_t i = 0; i < items; ++i) {
    rt::TestGifItem g;
    for (auto& b : g.id.bytes) b = static_cast<std::uint8_t>(rng());
    g.file_name = "animation_" + std::to_string(i) + (i % 7 ? ".gif" : ".webp");
    // The 20 matches the number of folders made above; a larger modulus would index past the end
    // of the list.
    g.file_path = d.indexed_folders[i % 20].path + "\\" + g.file_name;
    g.file_size = static_cast<std::int64_t>(rng() % 50'000'000);
    // Spreads the dates over 10^17 ns, about 1157 days, from the base time, mostly with fractions
    // of a second.
    g.date_added = DateTime::from_unix_nanos(1'600'000'000'000'000'000 + static_cast<std::int64_t>(rng() % 100'000'000'000'000'000));
    g.title = "Animation number " + std::to_string(i);
    // Gives 0 to 4 tags, starting at a place that moves with the item: item 7 gets two, entries 7
    // and 0.
    for (std::size_t t = 0; t < i % 5; ++t) g.tags.push_back(kTags[(i + t) % 8]);
    g.usage_count = static_cast<std::int32_t>(rng() % 100);
    g.file_type = i % 7 ? "gif" : "webp";
    // Each third item, starting with item 0, skips this block and keeps the default values, so the
    // document mixes filled and unfilled records.
    if (i % 3) {
      g.width = static_cast<std::uint32_t>(rng() % 2000);
      g.height = static_cast<std::uint32_t>(rng() % 2000);
      g.frame_count = static_cast<std::uint32_t>(rng() % 300);
      g.duration_ms = static_cast<std::uint32_t>(rng() % 60000);
      g.preview_path = "C:\\Users\\someone\\AppData\\Roaming\\app\\previews\\" + g.id.to_string() + ".png";
      g.has_transparency = rng() % 2;
    }
    g.is_sticker = i % 11 == 0;
    d.gifs.push_back(std::move(g));
  }
  return d;
}

// Built by whichever caller comes first; the references handed out stay valid until the program
// exits.
const Doc& doc() {
  static const Doc d = make_doc(100'000);
  return d;
}
const std::string& pretty_text() {
  static const std::string s = to_pretty(doc());
  return s;
}
const std::string& compact_text() {
  static const std::string s = to_compact(doc());
  return s;
}

void BM_ReadPrettyDocument(benchmark::State& state) {
  const std::string& text = pretty_text();
  for (auto _ : state) {
    // The document is also destroyed within the iteration, so freeing its records is part of the
    // measured time.
    Doc d = from_text<Doc>(text);
    benchmark::DoNotOptimize(d.gifs.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Millions of bytes, not units of 1,048,576.
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ReadCompactDocument(benchmark::State& state) {
  const std::string& text = compact_text();
  for (auto _ : state) {
    Doc d = from_text<Doc>(text);
    benchmark::DoNotOptimize(d.gifs.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_WritePrettyDocument(benchmark::State& state) {
  const Doc& d = doc();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    // The finished text of the same document gives the size, so the buffer need not grow while
    // writing, but each iteration still allocates a new one.
    out.reserve(pretty_text().size());
    write_pretty(out, d);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The same with one buffer kept across saves: the writer alone, without
// the cost of fresh pages for a new buffer.
void BM_WritePrettyDocumentReusedBuffer(benchmark::State& state) {
  const Doc& d = doc();
  std::string out;
  for (auto _ : state) {
    // Clearing drops the text while the buffer keeps its capacity, so iterations after the first
    // can write without allocating for it.
    out.clear();
    write_pretty(out, d);
    benchmark::DoNotOptimize(out.data());
  }
  // out still holds the last text here, so its size is that of one write.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void BM_WriteCompactDocument(benchmark::State& state) {
  const Doc& d = doc();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    write_compact(out, d);  // growing buffer, as replies do
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ParseIntoValue(benchmark::State& state) {
  const std::string& text = compact_text();
  for (auto _ : state) {
    Value v = parse(text);
    benchmark::DoNotOptimize(&v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadFromValue(benchmark::State& state) {
  // Parsed once outside the loop, so only the conversion from Value to Doc is timed.
  const Value v = parse(compact_text());
  for (auto _ : state) {
    Doc d = from_value<Doc>(v);
    benchmark::DoNotOptimize(d.gifs.data());
  }
  // No text is read in the loop; counting the compact text's size makes the rate comparable with
  // BM_ReadCompactDocument and BM_ParseIntoValue.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * compact_text().size()));
}

// One pass over the document is long, so a minimum of two seconds per benchmark gives the average
// more iterations to rest on.
BENCHMARK(BM_ReadPrettyDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadCompactDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WritePrettyDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WritePrettyDocumentReusedBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteCompactDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseIntoValue)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadFromValue)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
