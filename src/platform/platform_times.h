// Setting the modification and access times of saved files and folders, and
// the local time zone of the machine.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly::platform {

// An instant as seconds since 1970-01-01 UTC plus nanoseconds; `valid` false
// means "no such time" and leaves that time as the system set it.
struct FileStamp {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  bool valid = false;
};

// Applies the given times to an open file or folder. False when the system
// refuses (callers treat that as harmless).
bool SetHandleTimes(int handle, const FileStamp& modify, const FileStamp& access);

// A calendar time read as local time of this machine (daylight saving resolved
// by the system) to seconds since 1970-01-01 UTC; false when out of range.
bool LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second, int64_t* out);

// Seconds east of UTC of this machine's time zone (TZ on Unix, the system
// setting on Windows) at the given instant, seconds since 1970-01-01 UTC,
// daylight saving included; 0 when the system cannot tell.
int32_t LocalUtcOffsetAt(int64_t unixSeconds);

}  // namespace tessaly::platform
