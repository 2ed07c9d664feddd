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

// NTFS FILETIME (100 ns ticks since 1601-01-01 UTC) shown at UTC+8; a negative
// value counts as 0.
constexpr int64_t kDisplayZoneSeconds = 8 * 3600;
std::string FileTimeText(uint64_t filetime);
CivilTime FileTimeToCivil(uint64_t filetime, int64_t zoneSeconds = kDisplayZoneSeconds);

// Seconds since 1601-01-01 of a calendar day's midnight (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
CivilTime CivilFromSeconds(int64_t secondsSince1601);

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

std::string FormatCivil(const CivilTime& t);

}  // namespace tessaly
