// Mount speed and memory of the exFAT reader on a volume of 100,000 files in
// 100 directories, written entry by entry by the image builder.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <string>

#include "bench_checks.h"
#include "engine/fs/exfat_reader.h"
#include "fixtures/exfat_image_builder.h"
#include "fixtures/test_support.h"

namespace {

// Builds one exFAT image whose contents follow from the constants below, then times MountExfat on
// it. The same constants feed the builder and the CheckTree call after the loop, so the fixture
// and the expected counts change together. The image and its partition record live in a static
// object, and each timed pass resets one shared context and mounts again. The last pass supplies
// both the tree that is counted and the memory figure.
constexpr uint32_t kDirectories = 100;
constexpr uint32_t kFilesPerDirectory = 1000;
constexpr uint32_t kClusterSize = 4096;

// Builds the volume once per process; removed at exit.
struct BenchVolume {
  tessaly::test::TempDir dir;
  std::string image = dir.File("vol.img");
  tessaly::PartitionInfo partition;

  BenchVolume() {
    const uint32_t setBytes = 3 * 32;  // file, stream, one name entry
    // Rounds up to whole clusters: 1,000 sets of 96 bytes are 96,000 bytes, which need 24 clusters
    // of 4,096.
    const uint32_t dirClusters = (kFilesPerDirectory * setBytes + kClusterSize - 1) / kClusterSize;
    const uint32_t total = 8 + kDirectories * (dirClusters + kFilesPerDirectory);
    tessaly::test::ExfatImageBuilder b(total, kClusterSize);
    // The root's 100 sets need three clusters.
    const std::vector<uint32_t> root{b.rootCluster(), b.rootCluster() + 1, b.rootCluster() + 2};
    b.Chain(root);
    uint32_t next = b.rootCluster() + 3;
    for (uint32_t d = 0; d < kDirectories; ++d) {
      // The directory takes its clusters before its files take theirs, so they are consecutive
      // from `first` on.
      const uint32_t first = next;
      std::vector<uint32_t> clusters;
      for (uint32_t i = 0; i < dirClusters; ++i) clusters.push_back(next++);
      b.AddSet(root, {.name = u"dir" + std::u16string(1, u'0' + d / 10) + std::u16string(1, u'0' + d % 10),
                      .directory = true, .firstCluster = first, .dataLength = uint64_t{dirClusters} * kClusterSize});
      for (uint32_t f = 0; f < kFilesPerDirectory; ++f) {
        std::u16string name = u"file";
        // Digits go in at position 4, lowest first, each pushing the earlier ones right: 123
        // becomes file0123. With ".dat" that is 12 characters, within the 15 that one name entry
        // holds, as setBytes assumes.
        for (uint32_t v = f, k = 0; k < 4; ++k, v /= 10) name.insert(4, 1, char16_t(u'0' + v % 10));
        b.AddSet(clusters, {.name = name + u".dat", .firstCluster = next++, .dataLength = 1000});
      }
    }
    b.Save(image);
    partition = b.Partition();
  }
};

void BM_MountExfat(benchmark::State& state) {
  static BenchVolume volume;
  tessaly::DeviceInfo device;
  device.path = volume.image;
  device.displayName = volume.image;
  device.kind = tessaly::ImageFile;
  device.sectorSize = 512;
  device.sizeBytes = std::filesystem::file_size(volume.image);
  tessaly::PartitionInfo partition = volume.partition;
  tessaly::MountContext context;
  context.device = &device;
  context.partition = &partition;
  size_t heapBefore = 0, heapAfter = 0;
  tessaly::MountStatus status = tessaly::MountStatus::Done;
  for (auto _ : state) {
    context.Reset();
    heapBefore = mallinfo2().uordblks;
    status = tessaly::MountExfat(context);
    heapAfter = mallinfo2().uordblks;
    // The library accepts leaving the loop early only after SkipWithError, which CheckTree calls
    // for any status but Done.
    if (status != tessaly::MountStatus::Done) break;
  }
  const tessaly::bench::TreeCount found = tessaly::bench::CountRootFolders(context.clusterTree.Root());
  if (!tessaly::bench::CheckTree(state, status, found, kDirectories, kDirectories * kFilesPerDirectory)) return;
  const double nodes = static_cast<double>(context.clusterTree.Size());
  state.SetLabel("mount exFAT: 100,000 files in 100 folders (built)");
  state.counters["files"] = static_cast<double>(found.files);
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(found.files) * state.iterations(), benchmark::Counter::kIsRate);
  // The comparison keeps the unsigned subtraction from wrapping when the heap did not grow.
  state.counters["bytes_per_node"] = heapAfter > heapBefore ? (heapAfter - heapBefore) / nodes : 0;
}
BENCHMARK(BM_MountExfat)->Unit(benchmark::kMillisecond);

}  // namespace
