// Carving speed: the signature tests over one 2 MiB chunk (MB/s) for three
// kinds of content, and, when TESSALY_CARVE_IMAGE names an image file, one
// whole carving run over it (used by carve_vs_photorec.sh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "engine/scan/carve.h"

namespace {

using namespace tessaly;

enum Content { RandomData = 0, ZeroData = 1, EverySectorAHit = 2 };

std::vector<uint8_t> Chunk(Content content) {
  std::vector<uint8_t> buffer(kCarveBufferBytes, 0);
  if (content == RandomData) {
    std::mt19937 random(7);
    for (auto& b : buffer) b = static_cast<uint8_t>(random());
  } else if (content == EverySectorAHit) {
    static const uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    for (size_t pos = 0; pos < kCarveChunkBytes; pos += 512) std::memcpy(&buffer[pos], kJpeg, sizeof kJpeg);
  }
  return buffer;
}

void BM_CarveChunk(benchmark::State& state) {
  const std::vector<uint8_t> buffer = Chunk(static_cast<Content>(state.range(0)));
  const FileTypeMask mask = FileTypeMaskOf(AllFileTypes());
  for (auto _ : state) {
    std::map<uint64_t, CarvedFileHit> hits;
    CarveSectors(buffer.data(), kCarveChunkBytes, 512, 0, mask, hits);
    benchmark::DoNotOptimize(hits.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCarveChunkBytes);
}
BENCHMARK(BM_CarveChunk)->ArgName("content")->Arg(RandomData)->Arg(ZeroData)->Arg(EverySectorAHit);

// One carving run over an image file, every type chosen.
void BM_CarveImageFile(benchmark::State& state, std::string path) {
  DeviceInfo device;
  device.path = path;
  device.displayName = path;
  device.kind = ImageFile;
  device.sectorSize = 512;
  std::error_code ec;
  device.sizeBytes = std::filesystem::file_size(path, ec);
  size_t hits = 0;
  for (auto _ : state) {
    device.carvedFiles.clear();
    device.partitions.clear();
    ScanContext context;
    context.device = &device;
    if (CarveFileTypes(context, AllFileTypes()) != CarveStatus::Done) state.SkipWithError("cannot carve the image");
    hits = device.carvedFiles.size();
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * device.sizeBytes));
}

const bool kImageRegistered = [] {
  const char* path = std::getenv("TESSALY_CARVE_IMAGE");
  if (path != nullptr && *path != 0)
    benchmark::RegisterBenchmark("BM_CarveImageFile", BM_CarveImageFile, std::string(path))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
