#pragma once
#include <cstdint>
#include <string>

namespace tessaly {
// A byte count as "%.1f" + " KB" / " MB" / " GB" / " TB".
std::string SizeText(uint64_t bytes);
}  // namespace tessaly
