#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#include "platform/platform_output_place.h"
#include "platform/posix/mount_table.h"

namespace tessaly::platform {

namespace {

// Loop devices over loop devices over files ... far fewer in practice.
constexpr int kMaxDepth = 16;

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string SysBlock(dev_t dev) {
  return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

bool ParseDevNumber(const std::string& text, dev_t* dev) {
  unsigned int ma = 0, mi = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%u:%u%c", &ma, &mi, &extra) != 2) return false;
  *dev = makedev(ma, mi);
  return true;
}

// The storage objects a set of writes or a device's bytes are made of:
// regular files by identity, block devices by number.
struct Storage {
  std::set<std::pair<dev_t, ino_t>> files;
  std::set<dev_t> blocks;
  bool unknown = false;
  std::string why;

  void Unknown(const std::string& text) {
    if (!unknown) why = text;
    unknown = true;
  }
};

// Follows what lies under storage objects: a loop device's backing file, the
// members of a device-mapper or RAID device, the device under a file system.
class StorageWalk {
 public:
  // `intoFileSystems`: whether a file also reaches the file system holding
  // it (true for writes; false for where a device's bytes are kept).
  StorageWalk(Storage& out, bool intoFileSystems) : out_(out), intoFileSystems_(intoFileSystems) {}

  // Everything a write into the file system `dev` (an st_dev) reaches.
  void FileSystem(dev_t dev, int depth) {
    if (depth > kMaxDepth) return out_.Unknown("storage nested too deep");
    if (major(dev) != 0) return Block(dev, depth);
    // An anonymous device: tmpfs, FUSE, btrfs, network file systems. The
    // mount table names what it is made from.
    std::string fsType, source;
    if (!MountOf(dev, &fsType, &source)) return out_.Unknown("its file system is not in the mount table");
    struct stat st {};
    const bool isPath = !source.empty() && source[0] == '/' && ::stat(source.c_str(), &st) == 0;
    if (isPath && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return Object(st, depth + 1);
    // A FUSE file system may be made from any file; when its source names
    // none that can be found, nobody can tell.
    if (fsType.rfind("fuse", 0) == 0) return out_.Unknown("a FUSE file system over \"" + source + "\"");
  }

  // A file or block device and everything under it.
  void Object(const struct stat& st, int depth) {
    if (S_ISREG(st.st_mode)) {
      if (!out_.files.insert({st.st_dev, st.st_ino}).second) return;
      if (intoFileSystems_) FileSystem(st.st_dev, depth + 1);
    } else if (S_ISBLK(st.st_mode)) {
      Block(st.st_rdev, depth + 1);
    }
  }

  void Block(dev_t dev, int depth) {
    if (depth > kMaxDepth) return out_.Unknown("storage nested too deep");
    if (!out_.blocks.insert(dev).second) return;
    const std::string sys = SysBlock(dev);
    // A loop device (or a partition of one) reads and writes its backing file.
    std::string backing = ReadLine(sys + "/loop/backing_file");
    if (backing.empty()) backing = ReadLine(sys + "/../loop/backing_file");
    if (!backing.empty()) {
      const std::string deleted = " (deleted)";
      if (backing.size() > deleted.size() && backing.compare(backing.size() - deleted.size(), deleted.size(), deleted) == 0)
        backing.resize(backing.size() - deleted.size());
      struct stat st {};
      if (::stat(backing.c_str(), &st) == 0)
        Object(st, depth + 1);
      else
        out_.Unknown("the backing file of a loop device cannot be found");
    }
    // Device-mapper and RAID devices write to their members.
    for (const std::string& folder : {sys + "/slaves", sys + "/../slaves"}) {
      DIR* d = ::opendir(folder.c_str());
      if (d == nullptr) continue;
      int count = 0;
      while (struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (++count > 256) break;
        dev_t member = 0;
        if (ParseDevNumber(ReadLine(folder + "/" + e->d_name + "/dev"), &member)) Block(member, depth + 1);
      }
      ::closedir(d);
    }
  }

 private:
  Storage& out_;
  bool intoFileSystems_;
};

// The disk a partition belongs to (its number), or 0 for a whole disk.
dev_t DiskOf(dev_t partition) {
  dev_t disk = 0;
  if (ReadLine(SysBlock(partition) + "/partition").empty()) return 0;
  return ParseDevNumber(ReadLine(SysBlock(partition) + "/../dev"), &disk) ? disk : 0;
}

// Whether a write to block device `written` can change block device `read`:
// the same device, or one is a partition of the other.
bool BlocksOverlap(dev_t written, dev_t read) {
  if (written == read) return true;
  const dev_t writtenDisk = DiskOf(written), readDisk = DiskOf(read);
  return (writtenDisk != 0 && writtenDisk == read) || (readDisk != 0 && readDisk == written);
}

// What the device's bytes are made of: its sources and what lies under them
// (a loop device's backing file is the device too).
bool DeviceStorage(const std::vector<std::string>& sources, Storage* device, std::string* why) {
  for (const std::string& path : sources) {
    if (path.empty()) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // a device that is not there holds nothing to overwrite
      if (why) *why = "cannot tell whether it lies on the device being read: " + path + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISREG(st.st_mode)) {
      device->files.insert({st.st_dev, st.st_ino});
    } else if (S_ISBLK(st.st_mode)) {
      // What lies below a block device holds its bytes: a loop device's
      // backing file, the members of a mapped device (not the file system a
      // backing file sits on).
      StorageWalk(*device, false).Block(st.st_rdev, 0);
    }
  }
  return true;
}

OutputPlace Compare(const Storage& written, const std::vector<std::string>& sources, std::string* why) {
  Storage device;
  std::string reason;
  if (!DeviceStorage(sources, &device, &reason)) {
    if (why) *why = reason;
    return OutputPlace::Unknown;
  }
  for (const auto& file : written.files)
    if (device.files.count(file) != 0) {
      if (why) *why = "it lies on the device being read";
      return OutputPlace::OnDevice;
    }
  for (dev_t w : written.blocks)
    for (dev_t r : device.blocks)
      if (BlocksOverlap(w, r)) {
        if (why) *why = "it lies on the device being read";
        return OutputPlace::OnDevice;
      }
  if (written.unknown) {
    if (why) *why = "cannot tell whether it lies on the device being read: " + written.why;
    return OutputPlace::Unknown;
  }
  return OutputPlace::Elsewhere;
}

// The nearest existing path at or above `path` (a save target is created
// with its parents, so it lands where the first existing folder is).
bool StatNearest(const std::string& path, struct stat* st, bool* isItself) {
  std::string current = path.empty() ? std::string(".") : path;
  *isItself = true;
  for (int depth = 0; depth < 4096; ++depth) {
    if (::stat(current.c_str(), st) == 0) return true;
    *isItself = false;
    while (current.size() > 1 && current.back() == '/') current.pop_back();
    const size_t slash = current.rfind('/');
    if (slash == std::string::npos) {
      current = ".";
    } else if (slash == 0) {
      current = "/";
    } else {
      current = current.substr(0, slash);
    }
  }
  return false;
}

OutputPlace PlaceOf(const struct stat& st, bool isItself, const std::vector<std::string>& sources, std::string* why) {
  Storage written;
  StorageWalk walk(written, true);
  if (isItself && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
    walk.Object(st, 0);  // an existing file or device is written itself
  else
    walk.FileSystem(st.st_dev, 0);
  return Compare(written, sources, why);
}

}  // namespace

OutputPlace PlaceOfPath(const std::string& path, const std::vector<std::string>& sources, std::string* why) {
  struct stat st {};
  bool isItself = false;
  if (!StatNearest(path, &st, &isItself)) {
    if (why) *why = "cannot tell whether it lies on the device being read: no folder of it exists";
    return OutputPlace::Unknown;
  }
  return PlaceOf(st, isItself, sources, why);
}

OutputPlace PlaceOfHandle(int handle, const std::vector<std::string>& sources, std::string* why) {
  struct stat st {};
  if (handle < 0 || ::fstat(handle, &st) != 0) {
    if (why) *why = "cannot tell whether it lies on the device being read: " + std::string(std::strerror(errno));
    return OutputPlace::Unknown;
  }
  return PlaceOf(st, true, sources, why);
}

}  // namespace tessaly::platform
