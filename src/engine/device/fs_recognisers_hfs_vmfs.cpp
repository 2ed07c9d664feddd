// Recognisers of VMware VMFS and the Apple HFS family (HFS, HFS+, HFSX and
// an HFS+ volume embedded in an HFS wrapper, "HFSD").
#include "engine/device/fs_recognisers.h"
#include "engine/text/text_convert.h"

namespace tessaly {

namespace {

constexpr size_t kVmfsHeader = 0x100000;
constexpr uint32_t kVmfsMagic = 0xC001D00D;
// The label runs from +532 up to the next field at +628.
constexpr size_t kVmfsLabelMax = 628 - 532;

constexpr size_t kHfsHeader = 1024;
// A classic HFS volume name is a Pascal string of at most 27 bytes.
constexpr size_t kHfsNameMax = 27;

std::string HfsName(ByteView h) {
  size_t length = h.U8(36);
  if (length > kHfsNameMax) length = kHfsNameMax;
  return AnsiText(h.Sub(37, length), 0, length);
}

bool IsBlockSize(uint32_t v) { return v != 0 && v % 512 == 0; }

}  // namespace

bool RecogniseVmfs(ByteView b, PartitionInfo& p) {
  const ByteView v = b.Sub(kVmfsHeader);
  if (v.U32(0) != kVmfsMagic) return false;
  const uint32_t version = v.U32(4);
  if (version < 3 || version > 5) return false;
  const uint32_t last = v.U32(640);
  const uint32_t first = v.U32(632);
  if (last == 0 || last - first + 1 != v.U32(628)) return false;
  p.fsName = "VMFS";
  p.sizeBytes = v.U64(512);
  p.rootLocation = first;
  p.auxValue = last;
  p.recordSize = v.U32(656);
  // The label is UTF-8 on disk; a damaged one is shown with U+FFFD.
  p.label = WideToUtf8(Utf8ToWide(v.ZeroTerminated(532, kVmfsLabelMax)));
  p.clusterSize = 0;
  p.clusterBase = 0;
  p.firstTableOffset = 0;
  p.secondTableOffset = 0;
  return true;
}

bool RecogniseHfsFamily(ByteView b, PartitionInfo& p) {
  const ByteView h = b.Sub(kHfsHeader);
  const bool wrapper = h.Matches(0, "BD");
  if (wrapper && h.U16(124) == 0 && IsBlockSize(h.Be32(20))) {
    p.fsName = "HFS";
    p.clusterSize = h.Be32(20);
    p.sizeBytes = uint64_t{h.Be16(18)} * p.clusterSize;
    p.label = HfsName(h);
    p.clusterBase = uint64_t{h.Be16(28)} * p.bytesPerSector;
    return true;
  }
  const bool plus = h.Matches(0, "H+");
  const bool extended = h.Matches(0, "HX");
  if (plus || extended) {
    const uint32_t blockSize = h.Be32(40);
    const uint16_t version = h.Be16(2);
    if (h.Be32(48) < h.Be32(44) && IsBlockSize(blockSize) && blockSize < 65536 && version == (plus ? 4 : 5)) {
      p.fsName = plus ? "HFS+" : "HFSX";
      p.clusterSize = blockSize;
      p.sizeBytes = uint64_t{h.Be32(44)} * blockSize;
      p.auxValue = h.Be32(12);
      p.clusterBase = 0;
      return true;
    }
    return false;
  }
  if (wrapper && h.Matches(124, "H+") && IsBlockSize(h.Be32(20))) {
    p.fsName = "HFSD";
    p.clusterSize = h.Be32(20);
    p.sizeBytes = uint64_t{h.Be16(18)} * p.clusterSize;
    p.label = HfsName(h);
    // The embedded volume starts at the wrapper's first allocation sector
    // plus the embedded extent's start block.
    p.clusterBase = uint64_t{h.Be16(126)} * p.clusterSize + uint64_t{h.Be16(28)} * p.bytesPerSector;
    return true;
  }
  return false;
}

}  // namespace tessaly
