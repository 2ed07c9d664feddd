// The table of device readers, one row per DeviceKind.
#include "engine/device/device_reader.h"

namespace tessaly {
namespace {

const DeviceReader kReaders[] = {
    {PhysicalDisk, ContainerFlat, "physical disk", &OpenImageReader},  // a block device reads as a flat image
    {VirtualRaid, ContainerFlat, "virtual RAID", &OpenRaidReader},
    {ImageFile, ContainerFlat, "image file", &OpenImageReader},
    {ImageFile, ContainerEwf, "EWF image", &OpenEwfReader},
    {ImageFile, ContainerVmdk, "VMDK image", &OpenVmdkReader},
    {ImageFile, ContainerVhd, "VHD image", &OpenVhdReader},
    {ImageFile, ContainerVhdx, "VHDX image", &OpenVhdReader},
    {ImageFile, ContainerQcow, "QCOW image", &OpenQcowReader},
    {ImageFile, ContainerSplitRaw, "split raw image", &OpenSplitRawReader},
};

}  // namespace

const DeviceReader* FindDeviceReader(uint8_t kind, uint8_t container) {
  // Only image files come in containers.
  if (kind != ImageFile) container = ContainerFlat;
  for (const DeviceReader& reader : kReaders)
    if (reader.kind == kind && reader.container == container) return &reader;
  return nullptr;
}

}  // namespace tessaly
