/*
 * Checks the size through the open handle before allocating anything, then reads the whole file
 * with one positioned read.
 */
#include "engine/output/small_text_file.h"

#include "platform/platform_file.h"

namespace tessaly {

bool ReadSmallTextFile(const std::string& path, uint64_t maxBytes, const char* tooLargeWhy, std::string* text,
                       std::string* why) {
  platform::FileHandle file = platform::OpenReadOnly(path, nullptr, why);
  if (!file.IsOpen()) return false;
  uint64_t size = 0;
  if (!platform::HandleSize(file, &size) || size > maxBytes) {
    if (why) *why = tooLargeWhy;
    return false;
  }
  text->assign(static_cast<size_t>(size), '\0');
  const int64_t n = platform::PositionedRead(file, text->data(), size, 0);
  if (n < 0) {
    if (why) *why = "read failed";
    return false;
  }
  // A short read is no failure: if 80 of 100 bytes arrive, the text is cut to 80, without trailing
  // NULs.
  text->resize(static_cast<size_t>(n));
  return true;
}

}  // namespace tessaly
