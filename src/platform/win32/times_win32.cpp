// File times through SetFileTime on the handle behind a C runtime file
// number.
#include <windows.h>
#include <io.h>

#include <ctime>

#include "platform/platform_times.h"

namespace tessaly::platform {

namespace {
// 100-ns ticks from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

bool ToFileTime(const FileStamp& stamp, FILETIME* out) {
  if (!stamp.valid) return false;
  const int64_t ticks = stamp.seconds * 10000000LL + (stamp.nanoseconds % 1000000000u) / 100 + kUnixEpochTicks;
  if (ticks < 0) return false;
  out->dwLowDateTime = static_cast<DWORD>(ticks);
  out->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return true;
}
}  // namespace

bool SetHandleTimes(int handle, const FileStamp& modify, const FileStamp& access) {
  if (handle < 0) return false;
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
  if (h == INVALID_HANDLE_VALUE) return false;
  // A null pointer keeps a time the caller has no value for.
  FILETIME written{}, read{};
  const bool haveWritten = ToFileTime(modify, &written);
  const bool haveRead = ToFileTime(access, &read);
  return ::SetFileTime(h, nullptr, haveRead ? &read : nullptr, haveWritten ? &written : nullptr) != 0;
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
  const time_t value = ::mktime(&t);
  if (value == static_cast<time_t>(-1) && !(t.tm_year == 69 && t.tm_mon == 11 && t.tm_mday == 31)) return false;
  *out = static_cast<int64_t>(value);
  return true;
}

int32_t LocalUtcOffsetAt(int64_t unixSeconds) {
  // The instant and its local calendar time, both as FILETIMEs: their
  // difference is the offset the system applies at that instant.
  if (unixSeconds < -kUnixEpochTicks / 10000000 || unixSeconds > (INT64_MAX - kUnixEpochTicks) / 10000000) return 0;
  const int64_t ticks = unixSeconds * 10000000LL + kUnixEpochTicks;
  FILETIME utcFile{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
  SYSTEMTIME utc{}, local{};
  FILETIME localFile{};
  if (!::FileTimeToSystemTime(&utcFile, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !::SystemTimeToFileTime(&local, &localFile))
    return 0;
  const int64_t localTicks =
      static_cast<int64_t>((static_cast<uint64_t>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime);
  return static_cast<int32_t>((localTicks - ticks) / 10000000LL);
}

}  // namespace tessaly::platform
