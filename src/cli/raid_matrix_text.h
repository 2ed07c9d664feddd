// The layout matrix as the RAID commands print it: one line per row, each
// cell right-aligned in four columns.
#pragma once

#include <string>

#include "engine/device/raid_form.h"

namespace tessaly::cli {

std::string RaidMatrixText(const RaidMatrix& matrix);

}  // namespace tessaly::cli
