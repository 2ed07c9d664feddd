/*
 * Formats a byte count with one decimal in a unit chosen by its size in units of 2^30 bytes.
 */
#include "engine/text/size_text.h"

#include <cstdio>

namespace tessaly {

std::string SizeText(uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  const double g = b / 1073741824.0;
  double value;
  const char* unit;
  // The limit is about 107374 bytes: 102400 shows as "100.0 KB", 204800 as "0.2 MB".
  if (g < 0.0001) {
    value = b / 1024.0;
    unit = " KB";
  } else if (g > 0.0001 && g < 0.1) {
    value = b / 1048576.0;
    unit = " MB";
  } else if (g / 1024.0 > 1.0) {
    value = g / 1024.0;
    unit = " TB";
  } else {
    value = g;
    unit = " GB";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f%s", value, unit);
  return text;
}

}  // namespace tessaly
