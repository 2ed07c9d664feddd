// The quick scan: looks for boot sectors near the start and the end of a
// device (or of the device from the selected partition on) and follows each
// confirmed partition to where the next one should begin.
#pragma once

#include "engine/scan/scan_result.h"

namespace tessaly {

// Appends what it finds to the device's partitions with origin 8. Returns
// false only when the device cannot be opened.
bool QuickScan(const ScanContext& context);

}  // namespace tessaly
