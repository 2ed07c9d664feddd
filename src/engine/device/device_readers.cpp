// The table of device readers, one row per DeviceKind.
#include "engine/device/device_reader.h"

namespace tessaly {
namespace {

const DeviceReader kReaders[] = {
    {PhysicalDisk, "physical disk", &OpenImageReader},  // a block device reads as a flat image
    {VirtualRaid, "virtual RAID", &OpenRaidReader},
    {ImageFile, "image file", &OpenImageReader},
};

}  // namespace

const DeviceReader* FindDeviceReader(uint8_t kind) {
  for (const DeviceReader& reader : kReaders)
    if (reader.kind == kind) return &reader;
  return nullptr;
}

}  // namespace tessaly
