// LZNT1 expansion speed, in bytes of output per second on one core, over
// 64 KiB compression units (16 clusters of 4 KiB, as Windows writes them)
// of three kinds of content: text (long and short matches), a binary
// pattern with runs (executables, databases), and text mixed with
// incompressible chunks (stored chunks). Every iteration's output is
// compared with the original bytes, so a fast but wrong expansion fails.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/fs/ntfs_lznt1.h"
#include "fixtures/lznt1_compressor.h"

namespace {

using namespace tessaly;

constexpr size_t kUnit = 64 * 1024;
constexpr size_t kUnits = 128;  // 8 MiB of output per iteration

std::vector<uint8_t> Text() {
  std::vector<uint8_t> b;
  std::mt19937 rng(1);
  const char* words[] = {"volume ", "record ", "cluster ", "the ", "of ", "file ", "index ", "data\n", "2026-12-17 "};
  while (b.size() < kUnit * kUnits) {
    const std::string w = words[rng() % 9];
    b.insert(b.end(), w.begin(), w.end());
  }
  b.resize(kUnit * kUnits);
  return b;
}

std::vector<uint8_t> Binary() {
  std::vector<uint8_t> b(kUnit * kUnits);
  std::mt19937 rng(2);
  for (size_t i = 0; i < b.size();) {
    const size_t run = 1 + rng() % 64;
    const uint8_t v = (rng() % 3 == 0) ? 0 : static_cast<uint8_t>(rng());
    for (size_t j = 0; j < run && i < b.size(); ++j, ++i) b[i] = (rng() % 4 == 0) ? static_cast<uint8_t>(rng()) : v;
  }
  return b;
}

std::vector<uint8_t> Mixed() {
  std::vector<uint8_t> b = Text();
  std::mt19937 rng(3);
  for (size_t chunk = 0; chunk < b.size() / 4096; chunk += 3)
    for (size_t i = 0; i < 4096; ++i) b[chunk * 4096 + i] = static_cast<uint8_t>(rng());
  return b;
}

void Expand(benchmark::State& state, std::vector<uint8_t> (*make)()) {
  const std::vector<uint8_t> original = make();
  std::vector<std::vector<uint8_t>> stored(kUnits);
  for (size_t u = 0; u < kUnits; ++u) stored[u] = test::Lznt1Compress(original.data() + u * kUnit, kUnit);
  std::vector<uint8_t> out(kUnit);
  for (auto _ : state) {
    for (size_t u = 0; u < kUnits; ++u) {
      if (!Lznt1Decompress(stored[u].data(), stored[u].size(), out.data(), out.size()) ||
          std::memcmp(out.data(), original.data() + u * kUnit, kUnit) != 0) {
        state.SkipWithError("expanded bytes differ from the original");
        return;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUnit * kUnits));
}

void BM_Lznt1Text(benchmark::State& state) { Expand(state, Text); }
void BM_Lznt1Binary(benchmark::State& state) { Expand(state, Binary); }
void BM_Lznt1Mixed(benchmark::State& state) { Expand(state, Mixed); }

BENCHMARK(BM_Lznt1Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lznt1Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lznt1Mixed)->Unit(benchmark::kMillisecond);

}  // namespace
