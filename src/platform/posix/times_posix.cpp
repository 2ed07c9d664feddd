#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <string>
#include <string_view>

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

namespace {

bool OffsetAt(int64_t unixSeconds, int32_t* offset) {
  const time_t at = static_cast<time_t>(unixSeconds);
  struct tm local {};
  if (static_cast<int64_t>(at) != unixSeconds || ::localtime_r(&at, &local) == nullptr) return false;
  *offset = static_cast<int32_t>(local.tm_gmtoff);
  return true;
}

// Listings ask for the offset of every time shown, mostly of nearby instants.
// Offsets change on a quarter hour in every zone in use: a quarter hour whose
// first and last second share an offset is kept for the next question, until
// TZ changes.
constexpr int64_t kQuarterHour = 900;
struct OffsetCache {
  bool valid = false;
  std::string tz;
  int64_t quarter = 0;
  int32_t offset = 0;
};

}  // namespace

int32_t LocalUtcOffsetAt(int64_t unixSeconds) {
  thread_local OffsetCache cache;
  const char* tzNow = std::getenv("TZ");
  const std::string_view tz = tzNow != nullptr ? tzNow : "\x01";  // unset TZ is not an empty TZ
  const int64_t quarter = unixSeconds >= 0 ? unixSeconds / kQuarterHour : (unixSeconds + 1) / kQuarterHour - 1;
  if (cache.valid && cache.quarter == quarter && cache.tz == tz) return cache.offset;
  int32_t offset = 0;
  if (!OffsetAt(unixSeconds, &offset)) return 0;
  int32_t first = 0, last = 0;
  if (quarter > INT64_MIN / kQuarterHour && quarter < INT64_MAX / kQuarterHour - 1 &&
      OffsetAt(quarter * kQuarterHour, &first) && OffsetAt(quarter * kQuarterHour + kQuarterHour - 1, &last) &&
      first == last) {
    cache.valid = true;
    cache.tz.assign(tz);
    cache.quarter = quarter;
    cache.offset = first;
  }
  return offset;
}

}  // namespace tessaly::platform
