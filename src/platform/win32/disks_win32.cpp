// The machine's disks through the Win32 device queries: "\\.\PhysicalDrive%d"
// for disk numbers 0 to 31, their storage descriptor (identity), SMART
// IDENTIFY (the drive's own serial), drive geometry and size, and the drive
// letters of the volumes that lie on them.
#include <windows.h>
#include <winioctl.h>

#include <cwchar>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/disk_identity_text.h"
#include "platform/platform_disks.h"
#include "platform/win32/win32_strings.h"

namespace tessaly::platform {
namespace {

constexpr DWORD kDescriptorBufferSize = 10000;

std::wstring DrivePath(int number) { return L"\\\\.\\PhysicalDrive" + std::to_wstring(number); }

HANDLE OpenDisk(const std::wstring& path, DWORD access) {
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The storage device descriptor in its buffer; false with *error set.
bool QueryDescriptor(HANDLE disk, std::vector<unsigned char>* buffer, DWORD* error) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  buffer->assign(kDescriptorBufferSize, 0);
  DWORD returned = 0;
  if (!::DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer->data(),
                         kDescriptorBufferSize, &returned, nullptr)) {
    *error = ::GetLastError();
    return false;
  }
  if (returned < sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
    *error = ERROR_INVALID_DATA;
    return false;
  }
  buffer->resize(returned);
  return true;
}

// The zero-ended text at `offset` of the descriptor; empty when the offset is
// 0 or outside what the driver returned.
std::string_view DescriptorText(const std::vector<unsigned char>& descriptor, DWORD offset) {
  if (offset == 0 || offset >= descriptor.size()) return {};
  const char* start = reinterpret_cast<const char*>(descriptor.data()) + offset;
  size_t length = 0;
  while (offset + length < descriptor.size() && start[length] != '\0') ++length;
  return std::string_view(start, length);
}

// The serial number of the drive itself: ATA IDENTIFY through SMART, or the
// descriptor's serial bytes swapped in pairs; empty when neither answers.
std::string DriveSerial(int number) {
  HANDLE disk = OpenDisk(DrivePath(number), GENERIC_READ | GENERIC_WRITE);
  if (disk == INVALID_HANDLE_VALUE) return {};
  std::string serial;
  GETVERSIONINPARAMS version{};
  DWORD returned = 0;
  if (::DeviceIoControl(disk, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &returned, nullptr) &&
      version.bIDEDeviceMap != 0) {
    SENDCMDINPARAMS in{};
    in.cBufferSize = 512;
    in.bDriveNumber = static_cast<BYTE>(number);
    in.irDriveRegs.bSectorCountReg = 1;
    in.irDriveRegs.bSectorNumberReg = 1;
    in.irDriveRegs.bDriveHeadReg = (number & 1) ? 0xB0 : 0xA0;
    // A packet device (CD, tape) answers only ATAPI IDENTIFY.
    const bool atapi = number < 4 && (version.bIDEDeviceMap & (1u << (4 + number))) != 0;
    in.irDriveRegs.bCommandReg = atapi ? 0xA1 : 0xEC;
    std::vector<unsigned char> out(sizeof(SENDCMDOUTPARAMS) + 512, 0);
    if (::DeviceIoControl(disk, SMART_RCV_DRIVE_DATA, &in, sizeof in, out.data(), static_cast<DWORD>(out.size()),
                          &returned, nullptr)) {
      const auto* answer = reinterpret_cast<const SENDCMDOUTPARAMS*>(out.data());
      serial = AtaIdentifySerial(std::string_view(reinterpret_cast<const char*>(answer->bBuffer), 512));
    }
  }
  if (serial.empty()) {
    std::vector<unsigned char> descriptor;
    DWORD error = 0;
    if (QueryDescriptor(disk, &descriptor, &error)) {
      const auto* d = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(descriptor.data());
      if (d->SerialNumberOffset != 0 && d->SerialNumberOffset < descriptor.size()) {
        std::string bytes(reinterpret_cast<const char*>(descriptor.data()) + d->SerialNumberOffset,
                          descriptor.size() - d->SerialNumberOffset);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        serial = bytes.substr(0, bytes.find('\0'));
      }
    }
  }
  ::CloseHandle(disk);
  return TrimSpace(serial);
}

// Facts of one opened disk; false with the reason when its descriptor
// cannot be read (such a disk is not listed).
bool ReadDiskFacts(HANDLE disk, int number, DiskFacts* facts) {
  std::vector<unsigned char> descriptor;
  DWORD error = 0;
  if (!QueryDescriptor(disk, &descriptor, &error)) {
    facts->notOpenedReason = ErrorText(error);
    return false;
  }
  const auto* d = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(descriptor.data());
  DiskIdentity& id = facts->identity;
  id.vendor = DecodeIdentityText(DescriptorText(descriptor, d->VendorIdOffset), false);
  id.model = DecodeIdentityText(DescriptorText(descriptor, d->ProductIdOffset), false);
  id.revision = DecodeIdentityText(DescriptorText(descriptor, d->ProductRevisionOffset), false);
  id.displaySerial = DecodeIdentityText(DescriptorText(descriptor, d->SerialNumberOffset), true);
  id.serial = DriveSerial(number);
  if (id.serial.empty()) id.serial = id.displaySerial;

  DWORD returned = 0;
  std::vector<unsigned char> geometryEx(sizeof(DISK_GEOMETRY_EX) + 256, 0);
  if (::DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometryEx.data(),
                        static_cast<DWORD>(geometryEx.size()), &returned, nullptr)) {
    const LONGLONG size = reinterpret_cast<const DISK_GEOMETRY_EX*>(geometryEx.data())->DiskSize.QuadPart;
    facts->sizeBytes = size > 0 ? static_cast<uint64_t>(size) : 0;
  }
  DISK_GEOMETRY geometry{};
  if (::DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &returned,
                        nullptr)) {
    facts->geometry.cylinders = static_cast<uint32_t>(geometry.Cylinders.QuadPart);
    facts->geometry.heads = geometry.TracksPerCylinder;
    facts->geometry.sectorsPerTrack = geometry.SectorsPerTrack;
  }
  return true;
}

// Each drive letter whose volume lies in one extent on a disk: the disk
// number, the extent's start and "X:".
struct LetterVolume {
  int disk;
  MountedVolume volume;
};

std::vector<LetterVolume> DriveLetterVolumes() {
  std::vector<LetterVolume> found;
  wchar_t strings[4 * 26 + 2] = {};
  const DWORD length = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(strings) - 1), strings);
  if (length == 0 || length >= std::size(strings)) return found;
  for (const wchar_t* root = strings; *root != L'\0'; root += wcslen(root) + 1) {
    const std::wstring volume = std::wstring(L"\\\\.\\") + root[0] + L":";
    HANDLE h = OpenDisk(volume, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE) continue;
    // Room for the count and one extent: a spanned volume does not fit and
    // is passed over.
    VOLUME_DISK_EXTENTS extents{};
    DWORD returned = 0;
    const bool ok = ::DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents, sizeof extents,
                                      &returned, nullptr) != 0;
    ::CloseHandle(h);
    if (!ok || extents.NumberOfDiskExtents != 1) continue;
    const LONGLONG start = extents.Extents[0].StartingOffset.QuadPart;
    if (start < 0) continue;
    found.push_back({static_cast<int>(extents.Extents[0].DiskNumber),
                     {static_cast<uint64_t>(start), WideToUtf8(std::wstring(1, root[0]) + L":")}});
  }
  return found;
}

}  // namespace

std::vector<DiskFacts> ListDisks(const DiskRoots&, size_t maxDisks) {
  std::vector<DiskFacts> disks;
  for (size_t i = 0; i < maxDisks; ++i) {
    const int number = static_cast<int>(i);
    DiskFacts facts;
    facts.number = number;
    facts.nodePath = WideToUtf8(DrivePath(number));
    HANDLE disk = OpenDisk(DrivePath(number), GENERIC_READ);
    if (disk == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // No disk of that number: the numbering has a gap.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
      facts.notOpenedReason = ErrorText(error);
      disks.push_back(std::move(facts));
      continue;
    }
    facts.opened = ReadDiskFacts(disk, number, &facts);
    ::CloseHandle(disk);
    disks.push_back(std::move(facts));
  }
  for (const LetterVolume& letter : DriveLetterVolumes())
    for (DiskFacts& facts : disks)
      if (facts.number == letter.disk) {
        facts.mounts.push_back(letter.volume);
        break;
      }
  return disks;
}

}  // namespace tessaly::platform
