#include "engine/device/container_format.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/platform_containers.h"

namespace tessaly {
namespace {

bool StartsWith(const uint8_t* bytes, size_t length, std::string_view magic) {
  return length >= magic.size() && std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

// A VMDK descriptor file is text whose first non-blank line is the comment
// "# Disk DescriptorFile".
bool IsVmdkDescriptor(const uint8_t* head, size_t length) {
  size_t i = 0;
  while (i < length && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  if (i >= length || head[i] != '#') return false;
  ++i;
  while (i < length && (head[i] == ' ' || head[i] == '\t')) ++i;
  return StartsWith(head + i, length - i, "Disk DescriptorFile");
}

}  // namespace

uint8_t DetectContainerFormat(const uint8_t* head, size_t headLength, const uint8_t* tail, size_t tailLength) {
  using namespace std::string_view_literals;
  if (head != nullptr) {
    if (StartsWith(head, headLength, "EVF\x09\x0d\x0a\xff\x00"sv)) return ContainerEwf;   // E01
    if (StartsWith(head, headLength, "EVF2\x0d\x0a\x81\x00"sv)) return ContainerEwf;      // Ex01
    if (StartsWith(head, headLength, "KDMV"sv) || StartsWith(head, headLength, "COWD"sv)) return ContainerVmdk;
    // An ESXi SEsparse extent (header magic 0xcafebabe, version 2.1): the
    // VMDK reader names it rather than letting it read as a flat disk.
    if (StartsWith(head, headLength, "\xbe\xba\xfe\xca\0\0\0\0\x01\0\0\0\x02\0\0\0"sv)) return ContainerVmdk;
    if (IsVmdkDescriptor(head, headLength)) return ContainerVmdk;
    if (StartsWith(head, headLength, "vhdxfile"sv)) return ContainerVhdx;
    if (StartsWith(head, headLength, "conectix"sv)) return ContainerVhd;  // dynamic: a copy of the footer first
    if (StartsWith(head, headLength, "QFI\xfb"sv)) return ContainerQcow;
  }
  // A fixed VHD is the flat disk followed by a 512-byte footer (511 bytes in
  // files of old makers).
  if (tail != nullptr) {
    if (tailLength >= 512 && StartsWith(tail + tailLength - 512, 512, "conectix"sv)) return ContainerVhd;
    if (tailLength >= 511 && StartsWith(tail + tailLength - 511, 511, "conectix"sv)) return ContainerVhd;
  }
  return ContainerFlat;
}

const char* ContainerFormatName(uint8_t format) {
  switch (format) {
    case ContainerEwf: return "EWF";
    case ContainerVmdk: return "VMDK";
    case ContainerVhd: return "VHD";
    case ContainerVhdx: return "VHDX";
    case ContainerQcow: return "QCOW";
    case ContainerSplitRaw: return "split raw";
    default: return "flat";
  }
}

std::string ImageLabel(DeviceHandle& h, uint8_t format) {
  uint8_t head[8] = {};
  const bool read = ReadDevice(h, head, sizeof head, 0) == sizeof head;
  switch (format) {
    case ContainerEwf: return read && head[3] == '2' ? "Ex01" : "E01";
    case ContainerVmdk: return "VMDK";
    case ContainerVhd: return "VHD";
    case ContainerVhdx: return "VHDX";
    // Versions 2 and 3 are both QCOW2 to qemu-img; version 1 is QCOW.
    case ContainerQcow: return read && head[4] == 0 && head[5] == 0 && head[6] == 0 && head[7] == 1 ? "QCOW" : "QCOW2";
    default: return "raw";
  }
}

uint8_t DetectContainerFormat(DeviceHandle& h, uint64_t size) {
  constexpr uint32_t kSpan = 512;
  std::vector<uint8_t> head(kSpan, 0);
  std::vector<uint8_t> tail(kSpan, 0);
  const uint32_t headRead = ReadDevice(h, head.data(), kSpan, 0);
  uint32_t tailRead = 0;
  if (size >= kSpan) tailRead = ReadDevice(h, tail.data(), kSpan, size - kSpan);
  // A short tail read is no footer: only a whole last 512 bytes are looked at.
  const uint8_t format = DetectContainerFormat(head.data(), headRead, tail.data(), tailRead == kSpan ? kSpan : 0);
  if (format == ContainerFlat && h.device != nullptr && h.device->kind == ImageFile &&
      platform::IsSplitRawStart(h.device->path))
    return ContainerSplitRaw;
  return format;
}

}  // namespace tessaly
