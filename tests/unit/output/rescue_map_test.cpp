// The area map of a rescue and its mapfile text: areas split and joined as
// they are marked, a mapfile GNU ddrescue wrote read as it stands, ours read
// back, and texts that are not mapfiles refused.
#include <gtest/gtest.h>

#include "engine/output/rescue_map.h"

namespace tessaly {
namespace {

std::string Layout(const RescueMap& map) {
  std::string out;
  for (const RescueArea& a : map.Areas())
    out += std::to_string(a.pos) + "+" + std::to_string(a.size) + a.status + " ";
  return out;
}

TEST(RescueMapTest, MarkingSplitsAndJoinsAreas) {
  RescueMap map(100);
  map.Mark(10, 20, RescueFinished);
  map.Mark(50, 10, RescueNonTrimmed);
  EXPECT_EQ(Layout(map), "0+10? 10+20+ 30+20? 50+10* 60+40? ");
  map.Mark(30, 20, RescueFinished);  // joins the finished area before it
  map.Mark(55, 100, RescueBadSector);  // cut at the extent
  EXPECT_EQ(Layout(map), "0+10? 10+40+ 50+5* 55+45- ");
  map.Mark(0, 100, RescueFinished);
  EXPECT_EQ(Layout(map), "0+100+ ");
  EXPECT_EQ(map.BytesWith(RescueFinished, 20, 30), 30u);
  EXPECT_EQ(map.StatusAt(99), RescueFinished);
}

TEST(RescueMapTest, ReadsDdrescueMapfilesAndItsOwnText) {
  // As GNU ddrescue 1.27 writes it for a 16 MiB device with one bad area.
  const std::string ddrescue =
      "# Mapfile. Created by GNU ddrescue version 1.27\n"
      "# Command line: ddrescue -f /dev/loop0 out map\n"
      "# Start time:   2026-12-18 03:51:59\n"
      "# Current time: 2026-12-18 03:51:59\n"
      "# Finished\n"
      "# current_pos  current_status  current_pass\n"
      "0x0010FC00     +               1\n"
      "#      pos        size  status\n"
      "0x00000000  0x00100000  +\n"
      "0x00100000  0x00010000  -\n"
      "0x00110000  0x00EF0000  +\n";
  RescueMap map;
  std::string why;
  ASSERT_TRUE(ParseRescueMap(ddrescue, &map, &why)) << why;
  EXPECT_EQ(map.Extent(), 16u << 20);
  EXPECT_EQ(Layout(map), "0+1048576+ 1048576+65536- 1114112+15663104+ ");
  EXPECT_EQ(map.currentPos, 0x10FC00u);
  EXPECT_EQ(map.currentStatus, '+');

  map.Mark(0, 4096, RescueNonScraped);
  map.currentStatus = RescueNonScraped;
  map.currentPass = 2;
  const std::string text = RescueMapText(map, "tessaly backup x --to y --mapfile z", false);
  EXPECT_NE(text.find("\n0x0010FC00     /               2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n0x00000000  0x00001000  /\n0x00001000  0x000FF000  +\n"), std::string::npos) << text;
  RescueMap again;
  ASSERT_TRUE(ParseRescueMap(text, &again, &why)) << why;
  EXPECT_EQ(Layout(again), Layout(map));
  EXPECT_EQ(again.currentPass, 2);
}

TEST(RescueMapTest, TextsThatAreNotMapfilesAreRefused) {
  const char* const texts[] = {
      "",                                                  // no current-position line
      "# only comments\n",                                 //
      "0x0 + 1\n0x0 0x100 x\n",                           // unknown status
      "0x0 + 1\n0x0 0x100 +\n0x200 0x100 +\n",            // a gap
      "0x0 + 1\n0x100 0x100 +\n",                         // not from 0
      "0x0 + 1\n0x0 0x0 +\n",                             // empty area
      "0x0 + 1\n0x0 -1 +\n",                              // no size
      "0x0 + 1\n0x0 0xFFFFFFFFFFFFFFFF +\n0xFFFFFFFFFFFFFFFF 0x10 +\n",  // past 2^64
      "zz + 1\n",                                          // not a number
      "0x0 + 1\n0x0 0x100 + extra\n",                     // extra words
  };
  for (const char* text : texts) {
    RescueMap map;
    std::string why;
    EXPECT_FALSE(ParseRescueMap(text, &map, &why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

}  // namespace
}  // namespace tessaly
