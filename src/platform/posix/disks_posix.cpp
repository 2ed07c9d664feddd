// Linux disks through sysfs, block-device ioctls and mountinfo.
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform_disks.h"
#include "platform/platform_file.h"
#include "platform/posix/file_handle_posix.h"

namespace tessaly::platform {
namespace {

namespace fs = std::filesystem;

// Strips white space at both ends, and NUL bytes at the end only, so a NUL-padded attribute
// compares and displays as plain text. Text made only of blanks gives an empty string, because `b`
// then reaches `e`.
std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && (std::isspace(static_cast<unsigned char>(text[e - 1])) || text[e - 1] == '\0')) --e;
  return text.substr(b, e - b);
}

// A small sysfs attribute file, trimmed; empty when missing.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // At most 4096 bytes are taken. A shorter file puts the stream in a failed state, which is
  // expected here: gcount() still tells how many bytes arrived, and the buffer is cut to that.
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return Trim(text);
}

bool ReadNumber(const fs::path& path, uint64_t* value) {
  std::string text = ReadAttribute(path);
  // The digit check has to come before stoull, which would also accept a sign or trailing text:
  // "12abc" would read as 12 and "-1" would wrap to the largest value.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  try {
    *value = std::stoull(text);
  } catch (...) {
    // Reached when the digits exceed 64 bits; *value is then left as the caller set it.
    return false;
  }
  return true;
}

// The unit serial number page (VPD 0x80) as the kernel exports it: a 4-byte
// header whose last byte is the length, then the serial text.
std::string SerialFromVpdPage(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  char page[256] = {};
  in.read(page, sizeof page);
  size_t got = static_cast<size_t>(in.gcount());
  if (got < 4) return {};
  size_t length = static_cast<unsigned char>(page[3]);
  // The length byte is not relied on beyond what was read: with 12 bytes read and a stated length
  // of 20, only the 8 bytes after the header are used.
  if (length > got - 4) length = got - 4;
  std::string serial(page + 4, length);
  // Unprintable bytes become blanks rather than vanish, so Trim removes them at the ends while
  // those inside still keep the parts of the serial apart.
  for (char& c : serial)
    if (!std::isprint(static_cast<unsigned char>(c))) c = ' ';
  return Trim(serial);
}

// Families whose disks are named by a letter suffix (sda ... sdz, sdaa).
const char* const kLetterFamilies[] = {"sd", "hd", "vd", "xvd"};

// The position in kOrder is the sort rank, and a family not listed gets 6, after all the listed
// ones. The loop bound and the final 6 must change together with the table.
int FamilyRank(const std::string& family) {
  static const char* const kOrder[] = {"sd", "hd", "vd", "xvd", "nvme", "mmcblk"};
  for (int i = 0; i < 6; ++i)
    if (family == kOrder[i]) return i;
  return 6;
}

// Splits a disk name into its family and the rest.
void SplitName(const std::string& name, std::string* family, std::string* rest) {
  for (const char* f : kLetterFamilies) {
    std::string prefix(f);
    // Only a prefix followed by nothing but lower-case letters counts, so "sdb" splits into "sd"
    // and "b". The partition name "sda1" fails the test because of its digit and is split below
    // into "sda" and "1".
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                    [](char c) { return c >= 'a' && c <= 'z'; })) {
      *family = prefix;
      *rest = name.substr(prefix.size());
      return;
    }
  }
  // Other names split after their leading letters: "nvme0n1" gives "nvme" and "0n1".
  size_t n = 0;
  while (n < name.size() && std::isalpha(static_cast<unsigned char>(name[n]))) ++n;
  *family = name.substr(0, n);
  *rest = name.substr(n);
}

// Runs of letters compare by length then text (z < aa); runs of digits by value.
int CompareNatural(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  auto run = [](const std::string& s, size_t from) {
    size_t k = from;
    bool digit = std::isdigit(static_cast<unsigned char>(s[from])) != 0;
    while (k < s.size() && (std::isdigit(static_cast<unsigned char>(s[k])) != 0) == digit) ++k;
    return k;
  };
  while (i < a.size() && j < b.size()) {
    size_t ei = run(a, i), ej = run(b, j);
    std::string ta = a.substr(i, ei - i), tb = b.substr(j, ej - j);
    bool da = std::isdigit(static_cast<unsigned char>(ta[0])) != 0;
    bool db = std::isdigit(static_cast<unsigned char>(tb[0])) != 0;
    // Where one name has digits and the other has something else, the digits sort first.
    if (da != db) return da ? -1 : 1;
    if (da) {
      // Leading zeros are dropped but the last digit stays, so "000" becomes "0". With the zeros
      // gone, the longer run is the larger number, and comparing lengths and then text orders
      // numbers of any size without converting them: "9" comes before "10".
      ta.erase(0, std::min(ta.find_first_not_of('0'), ta.size() - 1));
      tb.erase(0, std::min(tb.find_first_not_of('0'), tb.size() - 1));
    }
    if (ta.size() != tb.size()) return ta.size() < tb.size() ? -1 : 1;
    if (int c = ta.compare(tb); c != 0) return c < 0 ? -1 : 1;
    i = ei;
    j = ej;
  }
  // One name is the beginning of the other, and the shorter one sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool IsExcluded(const std::string& name) {
  static const char* const kPrefixes[] = {"loop", "ram", "zram", "dm-", "sr"};
  for (const char* p : kPrefixes)
    if (name.rfind(p, 0) == 0) return true;
  return false;
}

// A block device that may carry a mounted file system: a partition of a
// disk, or the disk itself (start 0).
struct BlockVolume {
  std::string name;       // "sda1"
  std::string devNumber;  // "8:1"
  uint64_t startBytes = 0;
};

struct MountEntry {
  std::string devNumber;   // "8:1"
  std::string source;      // "/dev/sda1", unescaped
  std::string mountPoint;  // unescaped
};

}  // namespace

// Compares rank, then family, then the rest in natural order. Names that tie there, such as "md1"
// and "md01", fall back to plain text, so two different names never count as equal and the sorted
// order is definite.
bool DiskNameLess(const std::string& a, const std::string& b) {
  std::string fa, ra, fb, rb;
  SplitName(a, &fa, &ra);
  SplitName(b, &fb, &rb);
  int rankA = FamilyRank(fa), rankB = FamilyRank(fb);
  if (rankA != rankB) return rankA < rankB;
  if (fa != fb) return fa < fb;
  int c = CompareNatural(ra, rb);
  return c != 0 ? c < 0 : a < b;
}


uint32_t FullCylinderCount(uint32_t reported, uint32_t heads, uint32_t sectorsPerTrack, uint64_t sizeBytes) {
  // Widening `heads` first makes the whole product 64-bit. A zero head or sector count would
  // otherwise lead to a division by zero below.
  uint64_t perCylinder = uint64_t{heads} * sectorsPerTrack * 512;
  if (perCylinder == 0) return reported;
  // With 255 heads and 63 sectors a cylinder is 8,225,280 bytes, so a disk of 1,000,204,886,016
  // bytes has 121,601 full cylinders. That is above 65,535, so it replaces the reported count; a
  // smaller result leaves the reported count alone.
  uint64_t full = sizeBytes / perCylinder;
  return full > 0xFFFF ? static_cast<uint32_t>(full) : reported;
}

std::string UnescapeMountField(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4) {
      const char* d = field.data() + i + 1;
      // A first digit of at most 3 keeps the value within one byte (\377 is 255). \040 gives 0 + 4
      // x 8 + 0 = 32, a blank. A backslash without three such digits is copied as it stands.
      if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
        out.push_back(static_cast<char>((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0')));
        // Together with the loop's own step this passes the whole escape. The decoded character is
        // not looked at again, so \134040 yields the literal text \040.
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

namespace {

std::vector<std::string> ListWholeDisks(const std::string& sysBlock) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(sysBlock, ec)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || IsExcluded(name)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end(), DiskNameLess);
  return names;
}

DiskIdentity ReadDiskIdentity(const std::string& sysBlock, const std::string& disk) {
  fs::path base = fs::path(sysBlock) / disk;
  fs::path device = base / "device";
  DiskIdentity id;
  // A missing attribute simply leaves its text empty. The serial is tried from one source after
  // another, and the first that gives any text wins.
  id.vendor = ReadAttribute(device / "vendor");
  id.model = ReadAttribute(device / "model");
  id.revision = ReadAttribute(device / "rev");
  if (id.revision.empty()) id.revision = ReadAttribute(device / "firmware_rev");  // NVMe
  id.serial = ReadAttribute(device / "serial");                                    // NVMe, MMC
  if (id.serial.empty()) id.serial = ReadAttribute(base / "serial");               // virtio
  if (id.serial.empty()) id.serial = SerialFromVpdPage(device / "vpd_pg80");       // SCSI, ATA
  if (id.serial.empty()) id.serial = ReadAttribute(device / "wwid");
  if (id.serial.empty()) id.serial = ReadAttribute(base / "wwid");
  return id;
}

bool ReadSysfsSize(const std::string& sysBlock, const std::string& disk, uint64_t* bytes) {
  uint64_t sectors = 0;
  // sysfs counts in units of 512 bytes whatever the disk's own sector size; a count whose byte
  // size would overflow 64 bits is refused.
  if (!ReadNumber(fs::path(sysBlock) / disk / "size", &sectors) || sectors > UINT64_MAX / 512) return false;
  *bytes = sectors * 512;
  return true;
}

bool QueryGeometry(int handle, uint64_t sizeBytes, DiskGeometry* geometry) {
  struct hd_geometry geo {};
  // On failure the geometry keeps its zeros, which stand for a device that has none.
  if (handle < 0 || ::ioctl(handle, HDIO_GETGEO, &geo) != 0) return false;
  geometry->heads = geo.heads;
  geometry->sectorsPerTrack = geo.sectors;
  geometry->cylinders = FullCylinderCount(geo.cylinders, geo.heads, geo.sectors, sizeBytes);
  return true;
}

std::vector<BlockVolume> ListDiskVolumes(const std::string& sysBlock, const std::string& sysClassBlock,
                                         const std::string& disk) {
  std::vector<BlockVolume> volumes;
  fs::path base = fs::path(sysBlock) / disk;
  // The disk itself goes in first, at start 0, so a file system made on the unpartitioned disk is
  // matched too. The sort below relies on this entry being there.
  volumes.push_back(BlockVolume{disk, ReadAttribute(base / "dev"), 0});
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    std::string name = entry.path().filename().string();
    std::error_code e2;
    // The disk's folder also holds entries that are not partitions; a partition is told by its
    // name beginning with the disk's and by the "partition" file inside it.
    if (name.rfind(disk, 0) != 0 || !fs::exists(entry.path() / "partition", e2)) continue;
    fs::path cls = fs::path(sysClassBlock) / name;
    uint64_t startSectors = 0;
    if (!ReadNumber(cls / "start", &startSectors) && !ReadNumber(entry.path() / "start", &startSectors)) continue;
    if (startSectors > UINT64_MAX / 512) continue;
    std::string devNumber = ReadAttribute(cls / "dev");
    if (devNumber.empty()) devNumber = ReadAttribute(entry.path() / "dev");
    volumes.push_back(BlockVolume{name, devNumber, startSectors * 512});
  }
  // Sorting starts after the first entry, which keeps the disk ahead of its partitions; "sda2"
  // comes before "sda10".
  std::sort(volumes.begin() + 1, volumes.end(),
            [](const BlockVolume& a, const BlockVolume& b) { return DiskNameLess(a.name, b.name); });
  return volumes;
}

std::vector<MountEntry> ReadMountInfo(const std::string& path) {
  std::vector<MountEntry> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string word;
    while (fields >> word) f.push_back(word);
    if (f.size() < 7) continue;
    // Six fixed fields come first and the number of optional ones varies, so the type and source
    // are found from the "-" separator. Starting at index 6 keeps a "-" in an earlier field from
    // being taken for it, and the size check above makes that index valid.
    auto dash = std::find(f.begin() + 6, f.end(), "-");
    if (dash == f.end() || std::distance(dash, f.end()) < 3) continue;
    // Unescaping waits until the line is split, since a blank inside a path is written \040 and
    // would otherwise break the field in two. "36 35 8:1 / /mnt/my\040disk rw - ext4 /dev/sda1 rw"
    // gives "8:1", "/dev/sda1" and "/mnt/my disk".
    entries.push_back(MountEntry{f[2], UnescapeMountField(*(dash + 2)), UnescapeMountField(f[4])});
  }
  return entries;
}

// The disk's volumes that are mounted, each with the first mount point found
// for it: matched by device number, or by the source path of the mount.
std::vector<MountedVolume> MatchMounts(const DiskRoots& roots, const std::string& disk,
                                       const std::vector<MountEntry>& mounts) {
  std::vector<MountedVolume> matched;
  if (mounts.empty()) return matched;
  for (const BlockVolume& volume : ListDiskVolumes(roots.sysBlock, roots.sysClassBlock, disk)) {
    for (const MountEntry& mount : mounts) {
      // An empty device number must not match anything. The source path serves file systems such
      // as btrfs, whose mounts carry a device number of their own rather than the partition's.
      const bool same = (!volume.devNumber.empty() && mount.devNumber == volume.devNumber) ||
                        mount.source == roots.dev + "/" + volume.name || mount.source == "/dev/" + volume.name;
      if (!same) continue;
      matched.push_back(MountedVolume{volume.startBytes, mount.mountPoint});
      break;  // the first mount point only
    }
  }
  return matched;
}

}  // namespace

std::vector<DiskFacts> ListDisks(const DiskRoots& roots, size_t maxDisks) {
  std::vector<std::string> names = ListWholeDisks(roots.sysBlock);
  // The cut comes after sorting, so the disks kept are the first in natural order.
  if (names.size() > maxDisks) names.resize(maxDisks);
  // Read once and used for every disk, so all of them are matched against the same mount table.
  const std::vector<MountEntry> mounts = ReadMountInfo(roots.mountInfo);
  std::vector<DiskFacts> disks;
  disks.reserve(names.size());
  for (const std::string& name : names) {
    DiskFacts facts;
    facts.nodePath = roots.dev + "/" + name;
    // When this fails, the entry is still listed with its path and the reason, while identity,
    // size, geometry and mounts keep their defaults.
    FileHandle file = OpenReadOnly(facts.nodePath, nullptr, &facts.notOpenedReason);
    facts.opened = file.IsOpen();
    if (facts.opened) {
      facts.identity = ReadDiskIdentity(roots.sysBlock, name);
      // A block device knows its size; a plain file standing in for a disk
      // takes the size sysfs gives, or its own length.
      uint64_t size = 0;
      if (IsBlockDevice(file)) {
        HandleSize(file, &size);
      } else if (!ReadSysfsSize(roots.sysBlock, name, &size)) {
        HandleSize(file, &size);
      }
      facts.sizeBytes = size;
      // The size must be known by now, as the cylinder count may be computed from it. The
      // descriptor is only borrowed: `file` still owns it and closes it at the end of this pass.
      QueryGeometry(FileHandleAccess::Fd(file), size, &facts.geometry);
      facts.mounts = MatchMounts(roots, name, mounts);
    }
    disks.push_back(std::move(facts));
  }
  return disks;
}

}  // namespace tessaly::platform
