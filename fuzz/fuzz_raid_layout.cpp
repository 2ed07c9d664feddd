// A RAID layout file, then the array it describes. Byte 0 marks members
// missing (bit t: member t); the rest is the layout text, which the harness
// turns into the file's UTF-16LE, so the fuzzer works on the text directly.
// Every member is the same 1 MiB pattern image. Whatever parses is submitted
// and read: 2 MiB from its start, 64 KiB from byte 511, across its end; a
// read that delivers more than was asked traps.
#include <cstring>

#include "engine/device/raid_form.h"
#include "fuzz_image.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static fuzz::MemImage member;
  static bool ready = false;
  constexpr uint64_t kMember = 1 << 20;
  if (!ready) {
    member.Reset(kMember);
    std::vector<uint8_t> pattern(kMember);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    member.Write(0, pattern.data(), pattern.size(), kMember);
    ready = true;
  }
  const uint8_t missing = data[0];
  std::string bytes;
  for (size_t i = 1; i < size; ++i) bytes += {static_cast<char>(data[i]), '\0'};

  RaidForm form;
  std::string why;
  if (!ParseRaidLayout(bytes, &form.parameters, &form.matrix, &why)) return 0;
  const DeviceInfo image = member.Device(kMember);
  for (int t = 0; t < form.matrix.columns; ++t) {
    RaidMemberRow row;
    row.path = image.path;
    row.size = std::to_string(kMember);
    row.missing = t < 8 && (missing >> t) & 1;
    form.members.push_back(row);
  }
  DeviceInfo device;
  device.kind = VirtualRaid;
  device.displayName = "Virtual Raid 1";
  if (!SubmitRaid(&device, form, nullptr)) return 0;
  DeviceHandle h{&device};
  if (!OpenDevice(h)) return 0;
  static std::vector<uint8_t> buffer(2 << 20);
  // One 2 MiB piece from the start; the unaligned read needs no more than
  // a few blocks to cross them at odd places.
  struct Piece {
    uint64_t offset;
    uint32_t length;
  };
  const Piece pieces[] = {{0, 2u << 20},
                          {511, 64u << 10},
                          {device.sizeBytes > 4096 ? device.sizeBytes - 4096 : 0, 2u << 20},
                          {device.sizeBytes, 2u << 20}};
  for (const Piece& piece : pieces) {
    const uint32_t got = ReadDevice(h, buffer.data(), piece.length, piece.offset);
    if (got > piece.length) abort();
  }
  CloseDevice(h);
  return 0;
}
