// Deep-scan speed of ScanChunk over one 2 MiB chunk of typical content:
// zeros (empty space), random bytes (compressed file data), and file-system
// structures (MFT records, FAT and exFAT directory sectors, FAT tables).
// Reports MB/s; each iteration scans a fresh copy, since the scan repairs
// MFT records in place.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "engine/scan/scan.h"

namespace {

using namespace tessaly;

constexpr size_t kBuffer = kScanChunkBytes + kScanMarginSectors * 512;

std::vector<uint8_t> Zeros() { return std::vector<uint8_t>(kBuffer); }

std::vector<uint8_t> Random() {
  std::vector<uint8_t> b(kBuffer);
  std::mt19937_64 rng(42);
  for (size_t i = 0; i + 8 <= b.size(); i += 8) {
    const uint64_t v = rng();
    std::memcpy(&b[i], &v, 8);
  }
  return b;
}

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 1024-byte MFT record with one non-resident data attribute (16 clusters
// at cluster 256), protected by its update sequence.
std::vector<uint8_t> MftRecord(uint32_t number, uint16_t flags) {
  std::vector<uint8_t> r(1024);
  std::memcpy(r.data(), "FILE", 4);
  Put(r, 4, 0x30, 2);
  Put(r, 6, 3, 2);
  Put(r, 0x14, 0x38, 2);
  Put(r, 0x16, flags, 2);
  Put(r, 0x18, 0x38 + 0x48 + 8, 4);
  Put(r, 0x1C, 1024, 4);
  Put(r, 0x2C, number, 4);
  Put(r, 0x38, 0x80, 4);  // data attribute
  Put(r, 0x3C, 0x48, 4);
  r[0x38 + 8] = 1;
  Put(r, 0x38 + 0x20, 0x40, 2);
  Put(r, 0x38 + 0x28, 16 * 4096, 8);
  const uint8_t runs[] = {0x21, 0x10, 0x00, 0x01, 0x00};
  std::memcpy(&r[0x38 + 0x40], runs, sizeof runs);
  Put(r, 0x38 + 0x48, 0xFFFFFFFF, 4);
  Put(r, 0x30, 0x0101, 2);  // update sequence number; the array keeps the real last words
  Put(r, 0x32, 0, 2);
  Put(r, 0x34, 0, 2);
  Put(r, 0x1FE, 0x0101, 2);
  Put(r, 0x3FE, 0x0101, 2);
  return r;
}

// A FAT directory sector of sixteen short entries with plausible times.
std::vector<uint8_t> FatDirectorySector() {
  std::vector<uint8_t> s(512);
  for (size_t i = 0; i < 16; ++i) {
    const size_t e = i * 32;
    std::memcpy(&s[e], "FILE0000TXT", 11);
    s[e + 7] = static_cast<uint8_t>('0' + i % 10);
    s[e + 0x0B] = 0x20;
    Put(s, e + 0x0E, 0x6000, 2);
    Put(s, e + 0x10, (44u << 9) | (3u << 5) | 15, 2);
    Put(s, e + 0x16, 0x6001, 2);
    Put(s, e + 0x18, (44u << 9) | (3u << 5) | 17, 2);
    Put(s, e + 0x1A, 100 + i, 2);
    Put(s, e + 0x1C, 4096, 4);
  }
  return s;
}

// Every 8 KiB: four MFT records, a FAT directory sector, an exFAT directory
// sector, a FAT table sector and a sector of text.
std::vector<uint8_t> Structures() {
  std::vector<uint8_t> b(kBuffer);
  const std::vector<uint8_t> fatDir = FatDirectorySector();
  std::vector<uint8_t> exfatDir(512);
  for (int i = 0; i < 16; ++i) exfatDir[i * 32] = std::vector<uint8_t>{0x85, 0xC0, 0xC1, 0xC1}[i % 4];
  std::vector<uint8_t> fatTable(512);
  for (uint32_t i = 0; i < 128; ++i) {
    const uint32_t v = i == 0 ? 0x0FFFFFF8 : i == 1 ? 0x0FFFFFFF : i + 1;
    std::memcpy(&fatTable[i * 4], &v, 4);
  }
  const char text[] = "The quick brown fox jumps over the lazy dog. ";
  uint32_t record = 0;
  for (size_t at = 0; at + 8192 <= kScanChunkBytes; at += 8192) {
    for (int r = 0; r < 4; ++r, ++record) {
      const auto bytes = MftRecord(record, 1);
      std::memcpy(&b[at + r * 1024], bytes.data(), 1024);
    }
    std::memcpy(&b[at + 4096], fatDir.data(), 512);
    std::memcpy(&b[at + 4608], exfatDir.data(), 512);
    std::memcpy(&b[at + 5120], fatTable.data(), 512);
    for (size_t i = 0; i < 512; ++i) b[at + 5632 + i] = static_cast<uint8_t>(text[i % (sizeof text - 1)]);
  }
  return b;
}

// What a content holds: MFT records, and sectors of FAT directories, exFAT
// directories and FAT tables.
struct Planted {
  uint64_t mftRecords = 0, fatDirSectors = 0, exfatDirSectors = 0, fatTables = 0;
};
constexpr Planted kNothing{};
// Structures(): every 8 KiB, four records and one sector of each other kind.
constexpr Planted kStructures{4 * (kScanChunkBytes / 8192), kScanChunkBytes / 8192, kScanChunkBytes / 8192,
                              kScanChunkBytes / 8192};

// `repairs`: the content holds MFT records, which the scan repairs in place,
// so each iteration starts from a fresh copy (copied outside the timing).
void Scan(benchmark::State& state, std::vector<uint8_t> (*make)(), bool repairs, Planted planted,
          const char* what) {
  const std::vector<uint8_t> pristine = make();
  std::vector<uint8_t> buffer(kBuffer);
  DeviceInfo device;
  device.sectorSize = 512;
  ScanContext context{nullptr, nullptr, &device, nullptr};
  for (auto _ : state) {
    if (repairs || state.iterations() == 0) {
      state.PauseTiming();
      std::memcpy(buffer.data(), pristine.data(), kBuffer);
      state.ResumeTiming();
    }
    ScanChunk(context, kDefaultScanOptions, buffer.data(), buffer.size(), kScanChunkBytes, 0x100000000);
    benchmark::DoNotOptimize(device.scanResult.mftRuns.size());
  }
  const ScanResult& r = device.scanResult;
  uint64_t records = 0, fatDirBytes = 0, exfatDirBytes = 0;
  for (const auto& [at, run] : r.mftRuns) records += run.recordSize ? run.length / run.recordSize : 0;
  for (const auto& [at, run] : r.fatDirRuns) fatDirBytes += run.length;
  for (const auto& [at, length] : r.exfatDirRuns) exfatDirBytes += length;
  const bool same = records == planted.mftRecords && fatDirBytes == planted.fatDirSectors * 512 &&
                    exfatDirBytes == planted.exfatDirSectors * 512 && r.fatTables.size() == planted.fatTables &&
                    r.bootSectors.empty() && r.fatDotDirs.empty() && r.indexBlocks.empty();
  if (!same) {
    const std::string why = "found " + std::to_string(records) + " MFT records, " + std::to_string(fatDirBytes / 512) +
                            " FAT and " + std::to_string(exfatDirBytes / 512) + " exFAT directory sectors, " +
                            std::to_string(r.fatTables.size()) + " FAT tables, " +
                            std::to_string(r.bootSectors.size() + r.fatDotDirs.size() + r.indexBlocks.size()) +
                            " other hits; planted " + std::to_string(planted.mftRecords) + ", " +
                            std::to_string(planted.fatDirSectors) + ", " + std::to_string(planted.exfatDirSectors) +
                            ", " + std::to_string(planted.fatTables) + ", 0";
    state.SkipWithError(why.c_str());
    return;
  }
  state.SetLabel(std::string("deep-scan one 2 MiB chunk: ") + what);
  state.counters["hits"] =
      static_cast<double>(r.mftRuns.size() + r.fatDirRuns.size() + r.exfatDirRuns.size() + r.fatTables.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kScanChunkBytes);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(kScanChunkBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(Scan, zeros, Zeros, false, kNothing, "zeros")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Scan, random, Random, false, kNothing, "random bytes")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Scan, structures, Structures, true, kStructures, "file-system structures")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
