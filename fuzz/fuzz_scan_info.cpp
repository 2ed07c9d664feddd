// Loading a scan information file. Byte 0 is the file key; byte 1 picks the
// device's sector size (bits 0-1: 512, 4096, 0, 65536) and, with bit 2 set,
// takes the rest as the whole file as it stands. Otherwise the rest is the
// plain text after the header (UTF-16LE), and the harness adds the header and
// the masks, so the fuzzer works on record text directly. Whatever loads is
// written out again and loaded into a fresh device, which must give the same
// counts (a trap otherwise). The one text the format cannot carry is a device
// path that begins with the terminator "DNE" right where the next entry
// starts; such files are loaded but not round-tripped.
#include <cstring>

#include "engine/scanfile/scan_info_file.h"
#include "engine/scanfile/scan_info_format.h"
#include "fuzz_image.h"

using namespace tessaly;

namespace {

void AppendMasked(std::vector<uint8_t>& out, const uint8_t* data, size_t size, uint8_t mask) {
  for (size_t i = 0; i < size; ++i) out.push_back(data[i] ^ mask);
}

struct Counts {
  size_t entries[10];
  bool operator==(const Counts& o) const { return std::memcmp(entries, o.entries, sizeof entries) == 0; }
};
Counts CountsOf(const DeviceInfo& d) {
  size_t scanPartitions = 0;
  for (const PartitionInfo& p : d.partitions) scanPartitions += p.origin != OriginTable;
  const ScanResult& s = d.scanResult;
  return Counts{{s.bootSectors.size(), s.mftRuns.size(), s.dirRecords.size(), s.indexBlocks.size(),
                 s.fatTables.size(), s.exfatDirRuns.size(), s.fatDotDirs.size(), s.fatDirRuns.size(), scanPartitions,
                 d.carvedFiles.size()}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t key = data[0];
  constexpr int32_t kSectorSizes[] = {512, 4096, 0, 65536};
  const int32_t sectorSize = kSectorSizes[data[1] & 3];
  const bool raw = (data[1] & 4) != 0;

  std::vector<uint8_t> file;
  if (raw) {
    file.assign(data + 2, data + size);
  } else {
    const std::string header = "ENY;" + std::to_string(key) + ";DNE";
    for (char c : header) {
      file.push_back(static_cast<uint8_t>(c) ^ scaninfo::kHeaderMask);
      file.push_back(0 ^ scaninfo::kHeaderMask);
    }
    AppendMasked(file, data + 2, size - 2, key);
  }
  fuzz::MemImage& image = fuzz::Image();
  image.Reset(file.size());
  image.Write(0, file.data(), file.size(), file.size());

  DeviceInfo device = image.Device(fuzz::kImageBytes, sectorSize);
  ScanContext context;
  context.device = &device;
  ReadScanInfo(context, device.path);

  // What was loaded must survive its own round trip.
  for (const PartitionInfo& p : device.partitions)
    if (p.devicePath.starts_with("DNE")) return 0;
  const std::string copy = fuzz::ScratchFolder() + "/copy.tsscn";
  if (WriteScanInfoWithKey(context, copy, true, key)) {
    DeviceInfo again = image.Device(fuzz::kImageBytes, sectorSize);
    ScanContext againContext;
    againContext.device = &again;
    if (ReadScanInfo(againContext, copy) != ScanInfoLoad::Complete) __builtin_trap();
    if (!(CountsOf(again) == CountsOf(device))) __builtin_trap();
  }
  fuzz::ClearScratchFolder();
  return 0;
}
