// A small driver for timing the deep scan: scans a whole image file and
// prints the nine counters, the seconds taken and the MB/s.
//   tessaly_scan_image IMAGE [--list]
// --list also prints every hit, one per line.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/scan/scan.h"

namespace {

// Runs one deep scan over an image file and reports what it found and how fast. main fills a
// DeviceInfo from the path, ScanDevice leaves its hits in device.scanResult, and both the counters
// and the optional listing are read from there afterwards. Log messages reach PrintSink during the
// scan and go to stderr, which keeps stdout for results. The exit code is 2 without an image
// argument, 1 when the file cannot be opened or the scan returns false, and 0 otherwise.
class PrintSink : public tessaly::MessageSink {
 public:
  intptr_t Send(uint32_t message, uintptr_t wParam, uintptr_t) override {
    if (message == tessaly::WM_TASK_LOG) {
      const auto* entry = reinterpret_cast<const tessaly::LogEntry*>(wParam);
      std::fprintf(stderr, "%s\t%s\n", entry->source.c_str(), entry->message.c_str());
    }
    return 0;
  }
};

// Each line starts with a word for its kind of hit, so the output can be filtered by kind. The
// format specifiers must follow the field types: PRIu64 for 64-bit fields, %u for 32-bit ones.
void List(const tessaly::ScanResult& r) {
  for (const auto& [at, hit] : r.bootSectors)
    std::printf("boot %" PRIu64 " kind %#x a %u b %u c %u d %u e %u f %" PRIu64 " g %" PRIu64 " h %" PRIu64 "\n", at,
                hit.kind, hit.a, hit.b, hit.c, hit.d, hit.e, hit.f, hit.g, hit.h);
  for (const auto& [at, run] : r.mftRuns)
    std::printf("mft %" PRIu64 " first %u size %u length %" PRIu64 " cluster %u maxEnd %" PRIu64 "\n", at,
                run.firstRecord, run.recordSize, run.length, run.clusterSize, run.maxClusterEnd);
  // Keyed by record number, unlike the runs above, so the place on the device comes second, as the
  // run's start.
  for (const auto& [number, hit] : r.dirRecords)
    std::printf("dirrecord %u run %" PRIu64 " lcn %" PRIu64 "\n", number, hit.runStart, hit.firstLcn);
  for (const auto& [at, parent] : r.indexBlocks) std::printf("indx %" PRIu64 " parent %u\n", at, parent);
  for (const auto& [key, count] : r.fatTables)
    std::printf("fat %" PRIu64 " kind %u count %u\n", key.first, key.second, count);
  for (const auto& [at, run] : r.fatDotDirs)
    std::printf("dotdir %" PRIu64 " cluster %u parent %u length %u\n", at, run.cluster, run.parentCluster, run.length);
  for (const auto& [at, run] : r.fatDirRuns) std::printf("dir %" PRIu64 " length %u\n", at, run.length);
  for (const auto& [at, length] : r.exfatDirRuns) std::printf("exfatdir %" PRIu64 " length %u\n", at, length);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IMAGE [--list]\n", argv[0]);
    return 2;
  }
  tessaly::DeviceInfo device;
  device.path = device.displayName = argv[1];
  device.kind = tessaly::ImageFile;
  device.sectorSize = 512;
  // Opened only to learn the size, which must be known before the scan because it is also the end
  // of the range passed to ScanDevice.
  FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr || std::fseek(f, 0, SEEK_END) != 0) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  device.sizeBytes = static_cast<uint64_t>(ftello(f));
  std::fclose(f);
  PrintSink sink;
  tessaly::ScanContext context{&sink, nullptr, &device, nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  if (!tessaly::ScanDevice(context, "", 0, device.sizeBytes, tessaly::kDefaultScanOptions)) return 1;
  // Taken before the counters are gathered and anything is printed, so only the ScanDevice call is
  // timed.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const tessaly::ScanProgress p = tessaly::ScanCounters(device.scanResult);
  std::printf("boot %" PRIu64 " mft %" PRIu64 " fat %" PRIu64 " fatdir %" PRIu64 " indx %" PRIu64 " exfatdir %" PRIu64
              "\n",
              p.counters[0], p.counters[1], p.counters[2], p.counters[3], p.counters[4], p.counters[5]);
  // MB here means 1,000,000 bytes: 2,000,000,000 bytes in 4 seconds print as 500.0.
  std::printf("seconds %.3f MB/s %.1f\n", seconds, device.sizeBytes / 1e6 / seconds);
  // The option counts only directly after the image path; any other text there is ignored.
  if (argc > 2 && std::strcmp(argv[2], "--list") == 0) List(device.scanResult);
  return 0;
}
