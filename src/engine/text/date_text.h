#pragma once
#include <cstdint>
#include <string>

namespace tessaly {

struct CivilTime {
  int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "%d-%02d-%02d %02d:%02d:%02d" from a FAT date word and time word.
std::string DosDateTimeText(uint16_t date, uint16_t time);
CivilTime DosToCivil(uint16_t date, uint16_t time);

// The zone of the filter's NTFS date bounds (UTC+8), whatever zone the times
// are shown in.
constexpr int64_t kDisplayZoneSeconds = 8 * 3600;

// Times that name an instant (NTFS times; exFAT times that carry their UTC
// offset) are shown in the machine's local time zone, or in UTC once
// SetTimesShownInUtc(true) (the command line's --utc). Process-wide.
void SetTimesShownInUtc(bool utc);
bool TimesShownInUtc();

// A calendar time, with the offset from UTC it is given in when it names an
// instant; FAT times are kept as stored and have none.
struct ZonedTime {
  CivilTime civil;
  bool hasOffset = false;
  int32_t offsetSeconds = 0;
};

// An instant (seconds since 1601-01-01 UTC) in the zone times are shown in.
ZonedTime ShownTime(int64_t secondsSince1601);
// NTFS FILETIME (100 ns ticks since 1601-01-01 UTC) in the zone times are
// shown in; a negative value counts as 0.
ZonedTime ShownFileTime(uint64_t filetime);
std::string FileTimeText(uint64_t filetime);
// An exFAT timestamp (FAT date and time words in the writer's local time)
// and its UTC-offset byte: bit 7 set means bits 0-6 are a signed count of
// 15 minutes east of UTC, and the time is shown as an instant; otherwise it
// is shown as stored.
ZonedTime ExfatTime(uint16_t date, uint16_t time, uint8_t utcOffset);

// ISO 8601: "2024-03-01T10:20:30+08:00", or without the offset for a time
// that has none.
std::string FormatIso(const ZonedTime& t);

// Seconds since 1601-01-01 of a calendar day's midnight (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
CivilTime CivilFromSeconds(int64_t secondsSince1601);

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

std::string FormatCivil(const CivilTime& t);

}  // namespace tessaly
