// Whether an output lands on the device being read, on Windows: an output is
// on the device when it is one of the device's image files, or when the
// volume that holds it lies (in any of its extents) on a physical disk being
// read. A raw-disk output is on the device when it is that disk, or when an
// image file being read lies on it.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/platform_output_place.h"
#include "platform/win32/output_handles_win32.h"
#include "platform/win32/win32_strings.h"

namespace tessaly::platform {
namespace {

// The disk number of "\\.\PhysicalDriveN", or -1.
int PhysicalDriveNumber(const std::string& path) {
  static const std::string kPrefix = "\\\\.\\physicaldrive";
  if (path.size() <= kPrefix.size() || path.size() > kPrefix.size() + 3) return -1;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    char c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return -1;
  }
  int number = 0;
  for (size_t i = kPrefix.size(); i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return -1;
    number = number * 10 + (path[i] - '0');
  }
  return number;
}

bool IdentityOfPath(const std::wstring& path, DWORD* volume, uint64_t* index) {
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = FileIdentityOf(h, volume, index);
  ::CloseHandle(h);
  return known;
}

// The disks that the volume holding `path` lies on; false when unknown.
bool DisksUnder(const std::wstring& path, std::set<int>* disks) {
  wchar_t root[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(path.c_str(), root, MAX_PATH)) return false;
  std::wstring volume = root;
  // "C:\" becomes "\\.\C:", the volume itself.
  if (volume.size() < 2 || volume[1] != L':') return false;
  const std::wstring device = L"\\\\.\\" + volume.substr(0, 2);
  HANDLE h = ::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Room for a spanned volume of up to 16 extents.
  std::vector<unsigned char> buffer(sizeof(VOLUME_DISK_EXTENTS) + 16 * sizeof(DISK_EXTENT));
  DWORD returned = 0;
  const bool ok = ::DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &returned, nullptr) != 0;
  ::CloseHandle(h);
  if (!ok || returned < sizeof(DWORD)) return false;
  const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
  const DWORD count = std::min<DWORD>(extents->NumberOfDiskExtents, 17);
  for (DWORD i = 0; i < count; ++i) disks->insert(static_cast<int>(extents->Extents[i].DiskNumber));
  return true;
}

// The nearest existing object at or above `path`.
std::wstring NearestExisting(const std::string& path) {
  std::wstring wide = WidePath(path.empty() ? "." : path);
  for (int guard = 0; guard < 4096 && !wide.empty(); ++guard) {
    if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return wide;
    const size_t slash = wide.find_last_of(L'\\');
    if (slash == std::wstring::npos) return L".";
    wide.resize(slash == 0 || (slash == 2 && wide[1] == L':') ? slash + 1 : slash);
  }
  return {};
}

OutputPlace Decide(const std::wstring& existing, bool haveIdentity, DWORD volume, uint64_t index,
                   const std::vector<std::string>& sources, std::string* why) {
  std::set<int> disks;
  bool disksKnown = false, disksAsked = false;
  for (const std::string& source : sources) {
    if (source.empty()) continue;
    const int number = PhysicalDriveNumber(source);
    if (number < 0) {
      DWORD sv = 0;
      uint64_t si = 0;
      if (haveIdentity && IdentityOfPath(WidePath(source), &sv, &si) && sv == volume && si == index) {
        if (why) *why = "it is the file \"" + source + "\" being read";
        return OutputPlace::OnDevice;
      }
      continue;
    }
    if (!disksAsked) {
      disksKnown = DisksUnder(existing, &disks);
      disksAsked = true;
    }
    if (!disksKnown) {
      if (why) *why = "the disks under \"" + WideToUtf8(existing) + "\" cannot be told";
      return OutputPlace::Unknown;
    }
    if (disks.count(number) != 0) {
      if (why) *why = "it lies on \"" + source + "\", the disk being read";
      return OutputPlace::OnDevice;
    }
  }
  return OutputPlace::Elsewhere;
}

// A raw disk as the output: on the device when it is a disk being read, or
// the disk under an image file being read.
OutputPlace PlaceOfDisk(int outputDisk, const std::string& path, const std::vector<std::string>& sources,
                        std::string* why) {
  for (const std::string& source : sources) {
    if (source.empty()) continue;
    const int number = PhysicalDriveNumber(source);
    if (number == outputDisk) {
      if (why) *why = "it is \"" + source + "\", the disk being read";
      return OutputPlace::OnDevice;
    }
    if (number >= 0) continue;
    std::set<int> disks;
    if (!DisksUnder(WidePath(source), &disks)) {
      if (why) *why = "the disks under \"" + source + "\" cannot be told";
      return OutputPlace::Unknown;
    }
    if (disks.count(outputDisk) != 0) {
      if (why) *why = "\"" + source + "\" being read lies on \"" + path + "\"";
      return OutputPlace::OnDevice;
    }
  }
  return OutputPlace::Elsewhere;
}

}  // namespace

OutputPlace PlaceOfPath(const std::string& path, const std::vector<std::string>& sources, std::string* why) {
  const int outputDisk = PhysicalDriveNumber(path);
  if (outputDisk >= 0) return PlaceOfDisk(outputDisk, path, sources, why);
  const std::wstring existing = NearestExisting(path);
  if (existing.empty()) {
    if (why) *why = "no folder of \"" + path + "\" exists";
    return OutputPlace::Unknown;
  }
  DWORD volume = 0;
  uint64_t index = 0;
  const bool haveIdentity = IdentityOfPath(existing, &volume, &index);
  return Decide(existing, haveIdentity, volume, index, sources, why);
}

OutputPlace PlaceOfHandle(int handle, const std::vector<std::string>& sources, std::string* why) {
  const HANDLE h = NativeOf(handle);
  DWORD volume = 0;
  uint64_t index = 0;
  if (!FileIdentityOf(h, &volume, &index)) {
    if (why) *why = "the output cannot be identified";
    return OutputPlace::Unknown;
  }
  std::wstring path = FolderPath(handle);
  if (path.empty()) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n > 0) {
      path.assign(n, L'\0');
      const DWORD written = ::GetFinalPathNameByHandleW(h, path.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      path.resize(written < n ? written : 0);
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
  }
  return Decide(path, true, volume, index, sources, why);
}

}  // namespace tessaly::platform
