// Recognising a container image by its content: the signatures at the start
// of the file (and the footer at the end of a fixed VHD).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/device/device_info.h"

namespace tessaly {

// The container format that the first bytes `head` and the last bytes
// `tail` of a file show; ContainerFlat when none (the file is read as a flat
// image). Either span may be shorter than 512 bytes or empty.
uint8_t DetectContainerFormat(const uint8_t* head, size_t headLength, const uint8_t* tail, size_t tailLength);

// "EWF", "VMDK", "VHD", "VHDX", "QCOW", "split raw", or "flat" for
// ContainerFlat.
const char* ContainerFormatName(uint8_t format);

// What an image file is, as the device's label shows it (its serial number
// column): "E01", "Ex01", "VMDK", "VHD", "VHDX", "QCOW", "QCOW2", or "raw"
// for a flat or split raw image. `h` is the image file opened flat.
std::string ImageLabel(DeviceHandle& h, uint8_t format);

// Reads the head and tail of the open device `h` (an image file of `size`
// bytes, opened flat) and recognises its container format; a flat file
// whose name makes it the first piece of a split raw image, with a later
// piece beside it, is ContainerSplitRaw.
uint8_t DetectContainerFormat(DeviceHandle& h, uint64_t size);

}  // namespace tessaly
