// Throughput of the two per-character hot paths of the scanners:
// TInputBuffer::ReadChar against a plain byte loop over the same bytes, and
// TStringBuffer::AppendChar against std::string::push_back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "rtl/Stream.h"
#include "xml/text/InputBuffer.h"
#include "xml/text/XMLStrings.h"

namespace {

constexpr std::int64_t FiftyMB = 50 << 20;

// Text-like bytes without a 0 (a 0 ends the input).
const std::string& Bytes() {
  static const std::string data = [] {
    std::string s(static_cast<std::size_t>(FiftyMB), ' ');
    std::uint32_t x = 12345;
    for (char& c : s) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(32 + (x >> 16) % 95);
    }
    return s;
  }();
  return data;
}

// The reference: a scalar loop over the bytes in memory that stops at the
// terminating 0, as a scanner over a NUL-terminated string does.
void BM_PlainByteLoop(benchmark::State& state) {
  const std::string& data = Bytes();
  for (auto _ : state) {
    const char* p = data.c_str();
    std::uint32_t sum = 0;
    std::int64_t n = 0;
    for (char c = *p; c != 0; c = *++p) {
      sum += static_cast<unsigned char>(c);
      ++n;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * FiftyMB);
}
BENCHMARK(BM_PlainByteLoop)->Unit(benchmark::kMillisecond);

// The same bytes through the input buffer, from a string stream (refills
// included).
void BM_InputBufferReadChar(benchmark::State& state) {
  rtl::TStringStream stream(Bytes());
  icxml::TInputBuffer buffer;
  for (auto _ : state) {
    buffer.Start(stream);
    std::uint32_t sum = 0;
    std::int64_t n = 0;
    for (char c = buffer.ReadChar(); c != 0; c = buffer.ReadChar()) {
      sum += static_cast<unsigned char>(c);
      ++n;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(n);
    if (n != FiftyMB) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * FiftyMB);
}
BENCHMARK(BM_InputBufferReadChar)->Unit(benchmark::kMillisecond);

// Appending one character at a time; the argument is the number of
// characters, so the complexity fit shows whether growth stays linear.
void BM_StringBufferAppendChar(benchmark::State& state) {
  const std::string& data = Bytes();
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    icxml::TStringBuffer buffer(1024);
    for (std::size_t i = 0; i < count; ++i) buffer.AppendChar(data[i]);
    benchmark::DoNotOptimize(buffer);
    if (buffer.Length() != static_cast<std::int32_t>(count)) state.SkipWithError("lost characters");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StringBufferAppendChar)
    ->RangeMultiplier(2)
    ->Range(FiftyMB / 8, FiftyMB)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_StdStringPushBack(benchmark::State& state) {
  const std::string& data = Bytes();
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s.push_back(data[i]);
    benchmark::DoNotOptimize(s);
    if (s.size() != count) state.SkipWithError("lost characters");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StdStringPushBack)
    ->RangeMultiplier(2)
    ->Range(FiftyMB / 8, FiftyMB)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
