#include <sys/stat.h>
#include <time.h>

#include "platform/platform_times.h"

namespace tessaly::platform {

namespace {
// UTIME_OMIT keeps a time the caller has no value for.
void ToTimespec(const FileStamp& stamp, struct timespec* ts) {
  if (!stamp.valid) {
    ts->tv_sec = 0;
    ts->tv_nsec = UTIME_OMIT;
    return;
  }
  ts->tv_sec = static_cast<time_t>(stamp.seconds);
  ts->tv_nsec = static_cast<long>(stamp.nanoseconds % 1000000000u);
}
}  // namespace

bool SetHandleTimes(int handle, const FileStamp& modify, const FileStamp& access) {
  if (handle < 0) return false;
  struct timespec ts[2];
  ToTimespec(access, &ts[0]);
  ToTimespec(modify, &ts[1]);
  return ::futimens(handle, ts) == 0;
}

bool LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second, int64_t* out) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 61)
    return false;
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;  // let the system decide whether daylight saving applies
  time_t value = ::mktime(&t);
  if (value == static_cast<time_t>(-1) && !(t.tm_year == 69 && t.tm_mon == 11 && t.tm_mday == 31)) return false;
  *out = static_cast<int64_t>(value);
  return true;
}

}  // namespace tessaly::platform
