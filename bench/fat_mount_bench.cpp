// Mount speed and memory of the FAT32 reader on a volume of 100,000 files
// (100 folders of 1,000 files with long names), built entry by entry.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_checks.h"
#include "engine/fs/fat_reader.h"
#include "fixtures/fat_image_builder.h"
#include "fixtures/test_support.h"

namespace {

using namespace tessaly;

constexpr uint32_t kFolders = 100;
constexpr uint32_t kFilesPerFolder = 1000;

// Built once per process; its folder is removed at exit.
struct Volume {
  test::TempDir dir;
  std::string path = dir.File("fat.img");
  PartitionInfo partition;
  Volume() {
    // Each file: two long-name entries and a short entry; 188 clusters per folder.
    const uint32_t perFolder = (kFilesPerFolder * 3 + 2) * 32 / 512 + 1;
    test::FatImageBuilder image(false, 2 + kFolders * perFolder + kFolders * kFilesPerFolder + 32);
    uint32_t next = 3 + kFolders * perFolder;  // file data clusters
    std::vector<test::Entry> root;
    for (uint32_t f = 0; f < kFolders; ++f) {
      const uint32_t first = 3 + f * perFolder;
      char shortName[16];
      std::snprintf(shortName, sizeof shortName, "DIR%05u   ", f);
      root.push_back(test::ShortEntry(shortName, 0x10, first));
      std::vector<uint32_t> chain;
      for (uint32_t c = 0; c < perFolder; ++c) chain.push_back(first + c);
      std::vector<test::Entry> entries = test::DotEntries(first, 0);
      for (uint32_t i = 0; i < kFilesPerFolder; ++i) {
        std::string longName = "file number " + std::to_string(f * kFilesPerFolder + i) + ".txt";
        for (auto& e : test::LongNameEntries(std::u16string(longName.begin(), longName.end()))) entries.push_back(e);
        std::snprintf(shortName, sizeof shortName, "F%07uTXT", f * kFilesPerFolder + i);
        entries.push_back(test::ShortEntry(shortName, 0x20, next, 1000 + i));
        image.Chain({next++});
      }
      image.Directory(chain, entries);
    }
    std::vector<uint32_t> rootChain{2};
    for (uint32_t c = 0; c < kFolders * 32 / 512; ++c) rootChain.push_back(next++);
    image.Directory(rootChain, root);
    image.Save(path);
    partition = image.Partition(path);
  }
};

// Heap bytes in use (glibc), in KiB: the freed image-building buffers stay in
// the process, so the resident size alone would not show what a tree holds.
long HeapKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

void BM_MountFat32HundredThousandFiles(benchmark::State& state) {
  static Volume volume;
  DeviceInfo device;
  device.path = volume.path;
  device.displayName = volume.path;
  device.kind = ImageFile;
  device.sectorSize = 512;
  device.sizeBytes = std::filesystem::file_size(volume.path);
  PartitionInfo partition = volume.partition;
  MountContext context;
  context.device = &device;
  context.partition = &partition;
  context.Reset();
  const long before = HeapKb();
  MountStatus status = MountStatus::Done;
  for (auto _ : state) {
    status = MountFat32(context);
    if (status != MountStatus::Done) break;
  }
  const long after = HeapKb();  // the last mount's tree is still held
  const bench::TreeCount found = bench::CountRootFolders(context.clusterTree.Root());
  if (!bench::CheckTree(state, status, found, kFolders, kFolders * kFilesPerFolder)) return;
  // Heap per node: the record, its map node, its name and children arrays.
  const uint64_t nodes = context.clusterTree.Size();
  uint64_t heap = 0;
  for (const auto& [key, node] : context.clusterTree.Nodes())
    heap += sizeof(node) + 32 /* tree node header and key */ + node.name.capacity() * 2 +
            node.children.capacity() * sizeof(void*);
  state.SetLabel("mount FAT32: 100,000 files in 100 folders (built)");
  state.counters["files"] = static_cast<double>(found.files);
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(found.files) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes_per_node"] = static_cast<double>(heap) / static_cast<double>(nodes);
  state.counters["sizeof_node"] = sizeof(ClusterNode);
  state.counters["heap_delta_MiB"] = static_cast<double>(after - before) / 1024.0;
}
BENCHMARK(BM_MountFat32HundredThousandFiles)->Unit(benchmark::kMillisecond);

}  // namespace
