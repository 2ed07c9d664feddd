// Mount speed and memory of the NTFS reader on an MFT of 100,000 records
// (100 folders of about 999 files, each with times, a name and a data run),
// built record by record with the tests' record builder.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_checks.h"
#include "engine/fs/ntfs_reader.h"
#include "fixtures/ntfs_record_builder.h"
#include "fixtures/test_support.h"

namespace {

using namespace tessaly;

// Writes an NTFS image record after record and times MountNtfs on it. A record's number alone
// decides what it is: 0 is the MFT, 5 the root, 16 to 115 are folders, 116 to 99,999 are files,
// and the rest have no name. After the loop the last mount is checked in two ways, its tree by
// folders and files and its MFT extents by record slots, before any rate is reported.
constexpr uint32_t kRecords = 100000;
constexpr uint32_t kFolders = 100;
constexpr uint32_t kFirstFolder = 16;
constexpr uint32_t kRecordSize = 1024;
constexpr uint32_t kClusterSize = 4096;
constexpr uint64_t kPartitionStart = 1024 * 1024;
constexpr uint64_t kMftCluster = 16;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// One in-use record with $STANDARD_INFORMATION, a Win32 $FILE_NAME and, for
// files, a non-resident unnamed $DATA of one run (`clusters` clusters at
// `lcn`, both below 2^23).
std::vector<uint8_t> Record(uint32_t number, uint16_t flags, uint64_t time, uint32_t parent, const std::string& name,
                            uint64_t size, uint64_t lcn = 0, uint64_t clusters = 0) {
  test::MftRecordBuilder record(number, flags, kRecordSize);
  record.StandardInformation(time, time + 1, time + 3);
  // A file reference holds the record number in its low 48 bits and a sequence number, here 1, in
  // the top 16. With an empty name, `parent` goes unused.
  if (!name.empty()) record.FileName(parent | (1ull << 48), Wide(name), 1, size);
  if (clusters != 0) {
    // The head byte announces three length bytes and three offset bytes, low byte first. The MFT's
    // own run, 25,000 clusters at cluster 16, becomes 33 A8 61 00 10 00 00. Run offsets are
    // signed, so one with bit 23 set would read as negative.
    const std::vector<uint8_t> run = {0x33,
                                      static_cast<uint8_t>(clusters),
                                      static_cast<uint8_t>(clusters >> 8),
                                      static_cast<uint8_t>(clusters >> 16),
                                      static_cast<uint8_t>(lcn),
                                      static_cast<uint8_t>(lcn >> 8),
                                      static_cast<uint8_t>(lcn >> 16)};
    record.NonResidentData(run, 0, size);
  }
  return record.Finish(0x0102);
}

// Builds the volume once per process; removed at exit.
struct BenchVolume {
  test::TempDir dir;
  // `dir` must stay declared above this member, since members are initialized in declaration order
  // and this one calls it.
  std::string image = dir.File("vol.img");
  PartitionInfo partition;

  BenchVolume() {
    // 100,000 records of 1,024 bytes fill 25,000 clusters, so the clusters after the MFT start at
    // 16 + 25,000 = 25,016.
    const uint64_t mftClusters = uint64_t{kRecords} * kRecordSize / kClusterSize;
    const uint64_t firstDataCluster = kMftCluster + mftClusters;
    std::ofstream out(image, std::ios::binary);
    // Zeros up to the MFT: 1,048,576 + 16 * 4,096 = 1,114,112 bytes. Record n then lies at that
    // offset plus n * 1,024, which holds only while the loop writes every record, in number order.
    std::vector<uint8_t> pad(kPartitionStart + kMftCluster * kClusterSize, 0);
    out.write(reinterpret_cast<const char*>(pad.data()), static_cast<std::streamsize>(pad.size()));
    for (uint32_t n = 0; n < kRecords; ++n) {
      std::vector<uint8_t> bytes;
      if (n == 0) {
        // Its parent is record 5, not one of the folders, so the file count expected below leaves
        // it out.
        bytes = Record(0, 1, 1, 5, "$MFT", mftClusters * kClusterSize, kMftCluster, mftClusters);
      } else if (n == 5) {
        bytes = Record(5, 3, 1, 5, ".", 0);
      } else if (n >= kFirstFolder && n < kFirstFolder + kFolders) {
        bytes = Record(n, 3, n, 5, "dir" + std::to_string(n), 0);
      } else if (n >= kFirstFolder + kFolders) {
        // Spreads the files by remainder: record 116 goes into folder 32, record 99,999 into
        // folder 115.
        const uint32_t folder = kFirstFolder + n % kFolders;
        char name[32];
        std::snprintf(name, sizeof name, "file%06u.dat", n);
        bytes = Record(n, 1, n, folder, name, 3000, firstDataCluster + n, 1);
      } else {
        bytes = Record(n, 1, 1, 0, "", 0);  // other metadata records: no name
      }
      out.write(reinterpret_cast<const char*>(bytes.data()), kRecordSize);
    }
    // Closing flushes the buffered records before the length is set. The files' data clusters are
    // never written; the added length reads as zeros.
    out.close();
    std::filesystem::resize_file(image, kPartitionStart + (firstDataCluster + kRecords + 16) * kClusterSize);

    partition.fsName = "NTFS";
    partition.recordSize = kRecordSize;
    partition.clusterSize = kClusterSize;
    partition.bytesPerSector = 512;
    partition.startOffset = kPartitionStart;
    partition.sizeBytes = (firstDataCluster + kRecords + 16) * kClusterSize;
    partition.firstTableOffset = kPartitionStart + kMftCluster * kClusterSize;
    partition.secondTableOffset = partition.firstTableOffset;
  }
};

void BM_MountNtfs(benchmark::State& state) {
  static BenchVolume volume;
  DeviceInfo device;
  device.path = volume.image;
  device.displayName = volume.image;
  device.kind = ImageFile;
  device.sectorSize = 512;
  device.sizeBytes = std::filesystem::file_size(volume.image);
  PartitionInfo partition = volume.partition;
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  size_t heapBefore = 0, heapAfter = 0;
  MountStatus status = MountStatus::Done;
  uint64_t slots = 0;
  for (auto _ : state) {
    context.Reset();
    heapBefore = mallinfo2().uordblks;
    status = MountNtfs(context);
    heapAfter = mallinfo2().uordblks;
    if (status != MountStatus::Done) break;
    // Restarted on each pass so that it counts one mount, not the sum of all. 102,400,000 bytes of
    // extents with 1,024-byte records give 100,000 slots.
    slots = 0;
    for (const auto& [offset, extent] : context.mftExtents) slots += extent.length / extent.recordSize;
  }
  const bench::TreeCount found = bench::CountRootFolders(context.recordTree.Root());
  // The files are what remains after the 16 low records and the folders: 100,000 - 16 - 100 =
  // 99,884.
  if (!bench::CheckTree(state, status, found, kFolders, kRecords - kFirstFolder - kFolders)) return;
  // The low records are not part of the counts above, so a mount that missed some of them would
  // show only here.
  if (slots != kRecords) {
    state.SkipWithError(("the mount walked " + std::to_string(slots) + " MFT records, not " +
                         std::to_string(kRecords)).c_str());
    return;
  }
  const double nodes = static_cast<double>(context.recordTree.Size());
  state.SetLabel("mount NTFS: 100,000 MFT records (built), 100 folders");
  state.counters["files"] = static_cast<double>(found.files);
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(slots) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes_per_node"] = heapAfter > heapBefore ? (heapAfter - heapBefore) / nodes : 0;
}
BENCHMARK(BM_MountNtfs)->Unit(benchmark::kMillisecond);

}  // namespace
