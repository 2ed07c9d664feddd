/*
 * Converts FAT date words, NTFS tick counts and exFAT timestamps to calendar times and formats
 * them. Instants are held as seconds since 1601, shifted by the zone offset in ShownTime and split
 * by CivilFromSeconds; DaysFromCivil goes the other way for exFAT. Plain FAT words are only
 * unpacked, with no zone shift. The one shared state is the atomic UTC switch, read anew by each
 * ShownTime call, so a change affects only later conversions.
 */
#include "engine/text/date_text.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "platform/platform_times.h"

namespace tessaly {

namespace {

std::atomic<bool> shownInUtc{false};

bool TwoDigits(int v) { return v >= 0 && v <= 99; }

// Correct only for 0 to 99, which FormatCivil checks with TwoDigits beforehand.
char* PutTwoDigits(char* out, int v) {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
  return out + 2;
}

}  // namespace

std::string FormatCivil(const CivilTime& t) {
  // Listings format three of these per entry: the usual values are written
  // digit by digit, anything unusual goes through snprintf.
  if (t.year >= 0 && t.year <= 99999 && TwoDigits(t.month) && TwoDigits(t.day) && TwoDigits(t.hour) &&
      TwoDigits(t.minute) && TwoDigits(t.second)) {
    // At most 20 characters are used: five year digits and 15 for the rest. No terminator is
    // needed because the string is built from a pointer range.
    char text[24];
    char* p = text;
    char year[5];
    int n = 0;
    // Digits come out lowest first (2024 is stored as 4, 2, 0, 2) and the next loop reverses them.
    // The n == 0 test makes year 0 print one digit.
    for (int64_t y = t.year; n == 0 || y > 0; y /= 10) year[n++] = static_cast<char>('0' + y % 10);
    while (n > 0) *p++ = year[--n];
    *p++ = '-';
    p = PutTwoDigits(p, t.month);
    *p++ = '-';
    p = PutTwoDigits(p, t.day);
    *p++ = ' ';
    p = PutTwoDigits(p, t.hour);
    *p++ = ':';
    p = PutTwoDigits(p, t.minute);
    *p++ = ':';
    p = PutTwoDigits(p, t.second);
    return std::string(text, p);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", static_cast<int>(t.year), t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

CivilTime DosToCivil(uint16_t date, uint16_t time) {
  CivilTime t;
  // Date word 0x5861 gives 44 + 1980 = 2024, month 3, day 1. Fields are not range-checked, so
  // month 0 or 15 passes through.
  t.year = ((date >> 9) & 0x7F) + 1980;
  t.month = (date >> 5) & 0x0F;
  t.day = date & 0x1F;
  t.hour = (time >> 11) & 0x1F;
  t.minute = (time >> 5) & 0x3F;
  // FAT stores seconds in steps of two, so a raw 31 becomes 62.
  t.second = (time & 0x1F) * 2;
  return t;
}

std::string DosDateTimeText(uint16_t date, uint16_t time) { return FormatCivil(DosToCivil(date, time)); }

// Days from 1601-01-01 to the given civil date (Howard Hinnant's algorithm,
// shifted from the 1970 epoch).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count towards the previous year, which puts the leap day at the end of
  // the shifted year. This must happen before the era is computed.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: -1 falls in era -1 as year
  // 399 of it.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: March becomes month 0, and 1 January gives 306. Adding
  // -3 to an unsigned month wraps, but the sum is still right.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysSince1970 = era * 146097 + static_cast<int64_t>(doe) - 719468;
  return daysSince1970 + kSecondsFrom1601To1970 / 86400;
}

CivilTime CivilFromSeconds(int64_t s) {
  int64_t days = s / 86400;
  int64_t rem = s % 86400;
  // Division truncates towards zero, so times before 1601 need a borrow: -1 becomes day -1 with
  // 86399 seconds, which is 1600-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  int64_t z = days - kSecondsFrom1601To1970 / 86400 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections remove leap days before dividing by 365. On the era's last day, 146096, they
  // give 145999 / 365 = 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  CivilTime t;
  // Undoes the shift to years starting in March: January and February belong to the next calendar
  // year.
  t.year = y + (m <= 2);
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(d);
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  return t;
}

void SetTimesShownInUtc(bool utc) { shownInUtc.store(utc, std::memory_order_relaxed); }
bool TimesShownInUtc() { return shownInUtc.load(std::memory_order_relaxed); }

ZonedTime ShownTime(int64_t secondsSince1601) {
  ZonedTime t;
  t.hasOffset = true;
  // The offset is looked up for the instant itself, not for the present, so summer and winter
  // dates can differ. In UTC mode it stays 0 with hasOffset set, and FormatIso prints "+00:00".
  if (!TimesShownInUtc()) t.offsetSeconds = platform::LocalUtcOffsetAt(secondsSince1601 - kSecondsFrom1601To1970);
  t.civil = CivilFromSeconds(secondsSince1601 + t.offsetSeconds);
  return t;
}

ZonedTime ShownFileTime(uint64_t filetime) {
  int64_t ticks = static_cast<int64_t>(filetime);
  if (ticks < 0) ticks = 0;
  return ShownTime(ticks / 10000000);
}

std::string FileTimeText(uint64_t filetime) { return FormatCivil(ShownFileTime(filetime).civil); }

ZonedTime ExfatTime(uint16_t date, uint16_t time, uint8_t utcOffset) {
  const CivilTime stored = DosToCivil(date, time);
  // No offset, or a date no calendar has: shown as stored.
  if ((utcOffset & 0x80) == 0 || stored.month < 1 || stored.month > 12 || stored.day < 1)
    return ZonedTime{stored, false, 0};
  // Seven-bit two's complement, in quarter hours.
  const int quarters = (utcOffset & 0x40) != 0 ? static_cast<int>(utcOffset & 0x7F) - 128 : (utcOffset & 0x7F);
  // A day past the end of its month rolls over: 31 April counts as 1 May.
  const int64_t day = DaysFromCivil(stored.year, static_cast<unsigned>(stored.month), static_cast<unsigned>(stored.day));
  const int64_t local = day * 86400 + stored.hour * 3600 + stored.minute * 60 + stored.second;
  // Subtracting the eastward offset turns the writer's local time into UTC. Byte 0xA0 means 32
  // quarters, so 28800 seconds (8 hours) are taken off; 0xEC means -20 quarters, so 5 hours are
  // added.
  return ShownTime(local - int64_t{quarters} * 15 * 60);
}

std::string FormatIso(const ZonedTime& t) {
  std::string text = FormatCivil(t.civil);
  const size_t space = text.find(' ');
  if (space != std::string::npos) text[space] = 'T';
  if (!t.hasOffset) return text;
  // The sign is split off so that hours and minutes are both formatted as positive numbers: -12600
  // becomes "-03:30".
  const int32_t magnitude = t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", t.offsetSeconds < 0 ? '-' : '+', static_cast<int>(magnitude / 3600),
                static_cast<int>(magnitude % 3600 / 60));
  return text + zone;
}

}  // namespace tessaly
