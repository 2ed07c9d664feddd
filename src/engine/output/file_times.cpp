#include "engine/output/file_times.h"

#include "engine/text/date_text.h"

namespace tessaly {

platform::FileStamp StampFromFileTime(uint64_t filetime) {
  platform::FileStamp stamp;
  if (filetime == 0 || filetime > static_cast<uint64_t>(INT64_MAX)) return stamp;
  stamp.seconds = static_cast<int64_t>(filetime / 10000000) - kSecondsFrom1601To1970;
  stamp.nanoseconds = static_cast<uint32_t>(filetime % 10000000) * 100;
  stamp.valid = true;
  return stamp;
}

platform::FileStamp StampFromDos(uint16_t date, uint16_t time) {
  platform::FileStamp stamp;
  const CivilTime t = DosToCivil(date, time);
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

NodeTimes TimesOf(const RecordNode& node) {
  NodeTimes times;
  times.modify = StampFromFileTime(node.modifyTime);
  times.access = StampFromFileTime(node.accessTime);
  if (!times.access.valid) times.access = times.modify;
  return times;
}

NodeTimes TimesOf(const ClusterNode& node) {
  NodeTimes times;
  times.modify = StampFromDos(node.modifyDate, node.modifyTime);
  // FAT keeps only an access date (time 0); exFAT keeps both.
  times.access = StampFromDos(node.accessDate, node.accessTime);
  if (!times.access.valid) times.access = times.modify;
  return times;
}

}  // namespace tessaly
