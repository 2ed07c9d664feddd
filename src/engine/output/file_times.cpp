/*
 * Turns the timestamps stored in nodes into platform stamps counted in seconds from 1970. The
 * exFAT conversion starts from the DOS one, whose range checks it relies on, and replaces the
 * local-time seconds when an offset is known. A stamp that fails a check is returned without its
 * valid flag.
 */
#include "engine/output/file_times.h"

#include "engine/text/date_text.h"

namespace tessaly {

platform::FileStamp StampFromFileTime(uint64_t filetime) {
  platform::FileStamp stamp;
  if (filetime == 0 || filetime > static_cast<uint64_t>(INT64_MAX)) return stamp;
  stamp.seconds = static_cast<int64_t>(filetime / 10000000) - kSecondsFrom1601To1970;
  // The remainder counts 100 ns units: 1234567 becomes 123456700 ns.
  stamp.nanoseconds = static_cast<uint32_t>(filetime % 10000000) * 100;
  stamp.valid = true;
  return stamp;
}

platform::FileStamp StampFromDos(uint16_t date, uint16_t time) {
  platform::FileStamp stamp;
  const CivilTime t = DosToCivil(date, time);
  // A DOS seconds field of 30 or 31 would mean second 60 or 62, so it yields no stamp.
  if (date == 0 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 59)
    return stamp;
  int64_t seconds = 0;
  if (!platform::LocalTimeToUnix(static_cast<int>(t.year), t.month, t.day, t.hour, t.minute, t.second, &seconds))
    return stamp;
  stamp.seconds = seconds;
  stamp.valid = true;
  return stamp;
}

platform::FileStamp StampFromExfat(uint16_t date, uint16_t time, uint8_t utcOffset) {
  platform::FileStamp stamp = StampFromDos(date, time);
  const ZonedTime shown = ExfatTime(date, time, utcOffset);
  if (!stamp.valid || !shown.hasOffset) return stamp;
  // The shown calendar time less the offset it is shown in is the instant.
  const CivilTime& t = shown.civil;
  const int64_t day = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
  // Noon shown at an offset of 7200 seconds gives 43200 - 7200 = 36000, 10:00 UTC; the last term
  // moves the origin from 1601 to 1970.
  stamp.seconds = day * 86400 + t.hour * 3600 + t.minute * 60 + t.second - shown.offsetSeconds - kSecondsFrom1601To1970;
  return stamp;
}

NodeTimes TimesOf(const RecordNode& node) {
  NodeTimes times;
  times.modify = StampFromFileTime(node.modifyTime);
  times.access = StampFromFileTime(node.accessTime);
  if (!times.access.valid) times.access = times.modify;
  return times;
}

NodeTimes TimesOf(const ClusterNode& node) {
  NodeTimes times;
  // FAT leaves the zone bytes 0: its times are read as local time.
  times.modify = StampFromExfat(node.modifyDate, node.modifyTime, node.modifyZone);
  // FAT keeps only an access date (time 0); exFAT keeps both.
  times.access = StampFromExfat(node.accessDate, node.accessTime, node.accessZone);
  // Both stamps stay invalid when the modification time is unusable too.
  if (!times.access.valid) times.access = times.modify;
  return times;
}

}  // namespace tessaly
