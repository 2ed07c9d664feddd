// Mount speed and memory of the NTFS reader on an MFT of 100,000 records
// (100 folders of 999 files, each with times, a name and a data run), built
// record by record.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/fs/ntfs_reader.h"
#include "fixtures/test_support.h"

namespace {

using namespace tessaly;

constexpr uint32_t kRecords = 100000;
constexpr uint32_t kFolders = 100;
constexpr uint32_t kFirstFolder = 16;
constexpr uint32_t kRecordSize = 1024;
constexpr uint32_t kClusterSize = 4096;
constexpr uint64_t kPartitionStart = 1024 * 1024;
constexpr uint64_t kMftCluster = 16;

void Put(uint8_t* at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One in-use MFT record with $STANDARD_INFORMATION, a Win32 $FILE_NAME and
// a non-resident unnamed $DATA; update-sequence protection applied.
class Record {
 public:
  Record(uint32_t number, uint16_t flags) {
    std::memcpy(b_, "FILE", 4);
    Put(b_ + 4, 0x30, 2);
    Put(b_ + 6, 3, 2);
    Put(b_ + 16, 1, 2);
    Put(b_ + 20, next_, 2);
    Put(b_ + 22, flags, 2);
    Put(b_ + 28, kRecordSize, 4);
    Put(b_ + 44, number, 4);
  }
  Record& Times(uint64_t time) {
    uint8_t* a = Resident(0x10, 72);
    for (int i = 0; i < 4; ++i) Put(a + 8 * i, time + i, 8);
    return *this;
  }
  Record& Name(uint32_t parent, const std::string& name, uint64_t size) {
    uint8_t* a = Resident(0x30, 66 + 2 * static_cast<uint32_t>(name.size()));
    Put(a, parent | (1ull << 48), 8);
    Put(a + 8, 0x01D0000000000000ull, 8);
    Put(a + 48, size, 8);
    a[64] = static_cast<uint8_t>(name.size());
    a[65] = 1;
    for (size_t i = 0; i < name.size(); ++i) Put(a + 66 + 2 * i, static_cast<uint8_t>(name[i]), 2);
    return *this;
  }
  // One run: `clusters` clusters at `lcn` (both below 2^24).
  Record& Data(uint64_t lcn, uint64_t clusters, uint64_t size) {
    uint8_t* a = b_ + next_;
    Put(a, 0x80, 4);
    Put(a + 4, 72, 4);
    a[8] = 1;
    Put(a + 24, clusters - 1, 8);  // last VCN
    Put(a + 32, 64, 2);            // run list offset
    Put(a + 40, clusters * kClusterSize, 8);
    Put(a + 48, size, 8);
    Put(a + 56, size, 8);
    a[64] = 0x33;
    Put(a + 65, clusters, 3);
    Put(a + 68, lcn, 3);
    next_ += 72;
    return *this;
  }
  const uint8_t* Finish() {
    Put(b_ + next_, 0xFFFFFFFF, 4);
    Put(b_ + 24, next_ + 8, 4);
    const uint16_t sequence = 0x0102;
    Put(b_ + 0x30, sequence, 2);
    for (int i = 0; i < 2; ++i) {
      std::memcpy(b_ + 0x32 + 2 * i, b_ + 510 + 512 * i, 2);
      Put(b_ + 510 + 512 * i, sequence, 2);
    }
    return b_;
  }

 private:
  uint8_t* Resident(uint32_t type, uint32_t contentLength) {
    uint8_t* a = b_ + next_;
    const uint32_t length = (24 + contentLength + 7) / 8 * 8;
    Put(a, type, 4);
    Put(a + 4, length, 4);
    Put(a + 16, contentLength, 4);
    Put(a + 20, 24, 2);
    next_ += length;
    return a + 24;
  }
  uint8_t b_[kRecordSize] = {};
  uint32_t next_ = 0x38;
};

// Builds the volume once per process; removed at exit.
struct BenchVolume {
  test::TempDir dir;
  std::string image = dir.File("vol.img");
  PartitionInfo partition;

  BenchVolume() {
    const uint64_t mftClusters = uint64_t{kRecords} * kRecordSize / kClusterSize;
    const uint64_t firstDataCluster = kMftCluster + mftClusters;
    std::ofstream out(image, std::ios::binary);
    std::vector<uint8_t> pad(kPartitionStart + kMftCluster * kClusterSize, 0);
    out.write(reinterpret_cast<const char*>(pad.data()), static_cast<std::streamsize>(pad.size()));
    for (uint32_t n = 0; n < kRecords; ++n) {
      const uint8_t* bytes = nullptr;
      if (n == 0) {
        bytes = Record(0, 1).Times(1).Name(5, "$MFT", mftClusters * kClusterSize).Data(kMftCluster, mftClusters,
                                                                                        mftClusters * kClusterSize)
                    .Finish();
      } else if (n == 5) {
        bytes = Record(5, 3).Times(1).Name(5, ".", 0).Finish();
      } else if (n >= kFirstFolder && n < kFirstFolder + kFolders) {
        bytes = Record(n, 3).Times(n).Name(5, "dir" + std::to_string(n), 0).Finish();
      } else if (n >= kFirstFolder + kFolders) {
        const uint32_t folder = kFirstFolder + n % kFolders;
        char name[32];
        std::snprintf(name, sizeof name, "file%06u.dat", n);
        bytes = Record(n, 1).Times(n).Name(folder, name, 3000).Data(firstDataCluster + n, 1, 3000).Finish();
      } else {
        bytes = Record(n, 1).Times(1).Finish();  // other metadata records: no name
      }
      out.write(reinterpret_cast<const char*>(bytes), kRecordSize);
    }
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
  PartitionInfo partition = volume.partition;
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  size_t heapBefore = 0, heapAfter = 0;
  for (auto _ : state) {
    context.Reset();
    heapBefore = mallinfo2().uordblks;
    benchmark::DoNotOptimize(MountNtfs(context));
    heapAfter = mallinfo2().uordblks;
  }
  const double nodes = static_cast<double>(context.recordTree.Size());
  state.counters["files"] = static_cast<double>(context.filesFound);
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes_per_node"] = heapAfter > heapBefore ? (heapAfter - heapBefore) / nodes : 0;
}
BENCHMARK(BM_MountNtfs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
