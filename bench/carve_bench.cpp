// Carving speed: the signature tests over one 2 MiB chunk (MB/s) for three
// kinds of content, and, when TESSALY_CARVE_IMAGE names an image file, one
// whole carving run over it (used by carve_vs_photorec.sh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/scan/carve.h"

namespace {

using namespace tessaly;

enum Content { RandomData = 0, ZeroData = 1, EverySectorAHit = 2 };

constexpr uint32_t kSectors = kCarveChunkBytes / 512;
// Random content carries a JPEG header at every 64th sector, so the run
// shows it tested every sector and still finds what is there.
constexpr uint32_t kRandomHitStep = 64;
const uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};

std::vector<uint8_t> Chunk(Content content) {
  std::vector<uint8_t> buffer(kCarveBufferBytes, 0);
  if (content == RandomData) {
    std::mt19937 random(7);
    for (auto& b : buffer) b = static_cast<uint8_t>(random());
    for (uint32_t sector = 0; sector < kSectors; sector += kRandomHitStep)
      std::memcpy(&buffer[sector * 512], kJpeg, sizeof kJpeg);
  } else if (content == EverySectorAHit) {
    for (size_t pos = 0; pos < kCarveChunkBytes; pos += 512) std::memcpy(&buffer[pos], kJpeg, sizeof kJpeg);
  }
  return buffer;
}

// Whether `hits` holds the JPEG headers the chunk was built with. Random
// bytes may look like another type's header now and then, but at most at
// one sector in a hundred.
bool HitsMatch(Content content, const std::map<uint64_t, CarvedFileHit>& hits, std::string& why) {
  const uint32_t step = content == RandomData ? kRandomHitStep : content == EverySectorAHit ? 1 : 0;
  uint64_t planted = 0;
  for (uint32_t sector = 0; step != 0 && sector < kSectors; sector += step, ++planted) {
    const auto it = hits.find(uint64_t{sector} * 512);
    if (it == hits.end() || it->second.type != FileTypeJpg) {
      why = "no JPEG hit at sector " + std::to_string(sector);
      return false;
    }
  }
  const uint64_t allowedOthers = content == RandomData ? kSectors / 100 : 0;
  if (hits.size() > planted + allowedOthers) {
    why = std::to_string(hits.size()) + " hits where " + std::to_string(planted) + " headers lie";
    return false;
  }
  return true;
}

void BM_CarveChunk(benchmark::State& state) {
  const Content content = static_cast<Content>(state.range(0));
  const std::vector<uint8_t> buffer = Chunk(content);
  const FileTypeMask mask = FileTypeMaskOf(AllFileTypes());
  std::map<uint64_t, CarvedFileHit> hits;
  for (auto _ : state) {
    hits.clear();
    CarveSectors(buffer.data(), kCarveChunkBytes, 512, 0, mask, hits);
    benchmark::DoNotOptimize(hits.size());
  }
  std::string why;
  if (!HitsMatch(content, hits, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  static const char* const kLabels[] = {"carve one 2 MiB chunk: random bytes, a JPEG every 64 sectors",
                                        "carve one 2 MiB chunk: zeros",
                                        "carve one 2 MiB chunk: a JPEG in every sector"};
  state.SetLabel(kLabels[content]);
  state.counters["hits"] = static_cast<double>(hits.size());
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
  state.SetLabel("carve an image file, every type");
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
