// Throughput of the frame reader and writer over buffers in memory. The
// reader must keep pace with small fields and do per-netstring, not per-byte,
// work for large ones: a field's payload is skipped by its length, never
// scanned.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "netstring/netstring.h"

namespace {

constexpr std::size_t kFieldsPerFrame = 16;

// Frames of kFieldsPerFrame fields of fieldSize bytes each, about totalSize
// bytes in all.
std::string frameStream(std::size_t fieldSize, std::size_t totalSize, std::size_t& frames) {
  const std::string field(fieldSize, 'f');
  const std::vector<std::string_view> words(kFieldsPerFrame, field);
  const std::string frame = vorn::frameArgv(words, {});
  frames = totalSize / frame.size() + 1;
  std::string stream;
  stream.reserve(frames * frame.size());
  for (std::size_t i = 0; i < frames; ++i) stream += frame;
  return stream;
}

void setCounters(benchmark::State& state, std::size_t bytes, std::size_t frames) {
  const auto iterations = static_cast<double>(state.iterations());
  // Each frame is its mode, its fields and the terminator.
  const double netstrings = static_cast<double>(frames * (kFieldsPerFrame + 2));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["frames/s"] = benchmark::Counter(iterations * static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["netstrings/s"] = benchmark::Counter(iterations * netstrings, benchmark::Counter::kIsRate);
  state.counters["s/netstring"] =
      benchmark::Counter(iterations * netstrings, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void frameReader(benchmark::State& state) {
  const auto fieldSize = static_cast<std::size_t>(state.range(0));
  std::size_t frames = 0;
  // 64 MiB: far beyond the caches, as the daemon's input is.
  const std::string stream = frameStream(fieldSize, std::size_t{64} << 20, frames);
  for (auto _ : state) {
    vorn::FrameReader reader(stream);
    std::size_t seen = 0;
    while (std::optional<vorn::Frame> frame = reader.nextFrame()) {
      benchmark::DoNotOptimize(frame->fields.data());
      ++seen;
    }
    if (seen != frames) state.SkipWithError("the reader lost frames");
  }
  setCounters(state, stream.size(), frames);
}
BENCHMARK(frameReader)->Name("FrameReader/field_bytes")->Arg(8)->Arg(4096)->Arg(1 << 20);

void frameArgv(benchmark::State& state) {
  const auto fieldSize = static_cast<std::size_t>(state.range(0));
  const std::string word(fieldSize, 'w');
  const std::vector<std::string_view> words(kFieldsPerFrame, word);
  // "4:exec," and "0:," around the fields, each "<digits>:<word>,".
  const std::size_t expected = 7 + 3 + kFieldsPerFrame * (std::to_string(fieldSize).size() + fieldSize + 2);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string frame = vorn::frameArgv(words, {});
    bytes = frame.size();
    benchmark::DoNotOptimize(frame.data());
    if (bytes != expected || !frame.ends_with(",0:,")) state.SkipWithError("the writer wrote another frame");
  }
  setCounters(state, bytes, 1);
}
BENCHMARK(frameArgv)->Name("frameArgv/field_bytes")->Arg(8)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
