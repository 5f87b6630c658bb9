// Extraction of the generated benchmark book (1,025 files, 57 MB) by the
// native build of the launcher's core into an empty folder, side by side with
// `cp -r` of the same folder, `tar -xf` of an uncompressed tar of it, and a
// plain read/write loop over its files (the floor).
//
// The book folder comes from IC_BENCH_BOOK_DIR, or is generated with
// ../shared/bench/gen_corpus.py next to the repository. The book is built
// from it with this build's bookpack onto its native launcher.
//
// On a busy machine compare medians of interleaved runs:
//   extract_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "launcher/ExtractBook.h"
#include "launcher/native/NativePlatform.h"
#include "rtl/HandleStream.h"

namespace fs = std::filesystem;

namespace {

void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "extract_bench: command failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Everything the benchmarks share, set up once.
struct TCorpus {
  fs::path work;     // scratch folder of this run
  fs::path source;   // the book's files
  fs::path book;     // the book built from them
  fs::path tarFile;  // an uncompressed tar of them
  std::int64_t bytes = 0;

  TCorpus() {
    work = fs::temp_directory_path() / ("ic-extract-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
    if (const char* dir = std::getenv("IC_BENCH_BOOK_DIR")) {
      source = dir;
    } else {
      const fs::path gen = fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared/bench/gen_corpus.py";
      Run("python3 " + Quote(gen) + " " + Quote(work / "corpus") + " --only book >/dev/null");
      source = work / "corpus/book";
    }
    book = work / "book.bin";
    Run(Quote(build / "tools/bookpack/bookpack") + " --stub " + Quote(build / "launcher/mendrako_native") + " " +
        Quote(source) + " -o " + Quote(book) + " >/dev/null");
    tarFile = work / "book.tar";
    Run("tar -cf " + Quote(tarFile) + " -C " + Quote(source) + " .");
    for (const auto& e : fs::recursive_directory_iterator(source))
      if (e.is_regular_file()) bytes += static_cast<std::int64_t>(e.file_size());
  }
  ~TCorpus() {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  // An empty destination, cleared outside the timed part.
  fs::path FreshTarget(const char* name) {
    const fs::path t = work / name;
    fs::remove_all(t);
    return t;
  }
};

TCorpus& Corpus() {
  static TCorpus corpus;
  return corpus;
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * Corpus().bytes);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["maxrss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ExtractBook(benchmark::State& state) {
  TCorpus& c = Corpus();
  for (auto _ : state) {
    state.PauseTiming();
    launcher::native::TNativeOptions options;
    options.AppDataFolder = c.FreshTarget("appdata").string();
    options.Quiet = true;
    launcher::native::TNativePlatform platform(options);
    launcher::TExtractBook extractor(platform);
    state.ResumeTiming();
    if (!extractor.Extract(launcher::native::FromNativePath(c.book.string()))) state.SkipWithError("extraction failed");
  }
  Finish(state);
}

void BM_CpR(benchmark::State& state) {
  TCorpus& c = Corpus();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path target = c.FreshTarget("cp");
    state.ResumeTiming();
    Run("cp -r " + Quote(c.source) + " " + Quote(target));
  }
  Finish(state);
}

void BM_TarX(benchmark::State& state) {
  TCorpus& c = Corpus();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path target = c.FreshTarget("tar");
    fs::create_directories(target);
    state.ResumeTiming();
    Run("tar -xf " + Quote(c.tarFile) + " -C " + Quote(target));
  }
  Finish(state);
}

// The floor: each file read and written in 1 MiB blocks, folders made as met.
void BM_ReadWriteLoop(benchmark::State& state) {
  TCorpus& c = Corpus();
  std::vector<std::pair<fs::path, fs::path>> files;
  for (const auto& e : fs::recursive_directory_iterator(c.source))
    if (e.is_regular_file()) files.emplace_back(e.path(), e.path().lexically_relative(c.source));
  std::unique_ptr<char[]> buf(new char[rtl::TStream::CopyBlockSize]);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path target = c.FreshTarget("loop");
    state.ResumeTiming();
    for (const auto& [from, rel] : files) {
      const fs::path to = target / rel;
      fs::create_directories(to.parent_path());
      rtl::TFileStream in(from.string(), rtl::TFileStream::Mode::OpenRead);
      rtl::TFileStream out(to.string(), rtl::TFileStream::Mode::Create);
      for (std::int64_t n; (n = in.Read(buf.get(), rtl::TStream::CopyBlockSize)) > 0;) out.WriteBuffer(buf.get(), n);
    }
  }
  Finish(state);
}

}  // namespace

BENCHMARK(BM_ReadWriteLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_TarX)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_ExtractBook)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

BENCHMARK_MAIN();
