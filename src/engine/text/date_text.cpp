#include "engine/text/date_text.h"

#include <cinttypes>
#include <cstdio>

namespace tessaly {

namespace {

bool TwoDigits(int v) { return v >= 0 && v <= 99; }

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
    char text[24];
    char* p = text;
    char year[5];
    int n = 0;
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
  t.year = ((date >> 9) & 0x7F) + 1980;
  t.month = (date >> 5) & 0x0F;
  t.day = date & 0x1F;
  t.hour = (time >> 11) & 0x1F;
  t.minute = (time >> 5) & 0x3F;
  t.second = (time & 0x1F) * 2;
  return t;
}

std::string DosDateTimeText(uint16_t date, uint16_t time) { return FormatCivil(DosToCivil(date, time)); }

// Days from 1601-01-01 to the given civil date (Howard Hinnant's algorithm,
// shifted from the 1970 epoch).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysSince1970 = era * 146097 + static_cast<int64_t>(doe) - 719468;
  return daysSince1970 + kSecondsFrom1601To1970 / 86400;
}

CivilTime CivilFromSeconds(int64_t s) {
  int64_t days = s / 86400;
  int64_t rem = s % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  int64_t z = days - kSecondsFrom1601To1970 / 86400 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  CivilTime t;
  t.year = y + (m <= 2);
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(d);
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  return t;
}

CivilTime FileTimeToCivil(uint64_t filetime, int64_t zoneSeconds) {
  int64_t ticks = static_cast<int64_t>(filetime);
  if (ticks < 0) ticks = 0;
  return CivilFromSeconds(ticks / 10000000 + zoneSeconds);
}

std::string FileTimeText(uint64_t filetime) { return FormatCivil(FileTimeToCivil(filetime)); }

}  // namespace tessaly
