#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/text/date_text.h"
#include "engine/text/display_text.h"
#include "engine/text/hex_text.h"
#include "engine/text/safe_name.h"
#include "engine/text/size_text.h"
#include "engine/text/text_convert.h"

namespace tessaly {
namespace {

TEST(SizeText, PicksTheUnitByGigabyteThresholds) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.0 KB"},
      {1536, "1.5 KB"},
      {107374, "104.9 KB"},                 // g just below 0.0001
      {10 * 1048576ULL, "10.0 MB"},
      {1073741824ULL / 10 * 2, "0.2 GB"},   // above 0.1 GB
      {1073741824ULL * 500, "500.0 GB"},
      {1073741824ULL * 1024, "1024.0 GB"},  // exactly 1 TB is still GB
      {1073741824ULL * 2048, "2.0 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(HexText, OffsetsBytesAndCharacters) {
  EXPECT_EQ(HexOffsetText(0, 8), "00000000");
  EXPECT_EQ(HexOffsetText(0x1F0, 8), "000001F0");
  EXPECT_EQ(HexOffsetText(0x13FFFFFF0ULL, 8), "13FFFFFF0");  // wider than asked, never cut
  EXPECT_EQ(HexOffsetText(UINT64_MAX, 0), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(HexOffsetDigits(0, 8), 8);
  EXPECT_EQ(HexOffsetDigits(1ULL << 32, 8), 8);        // last offset FFFFFFFF
  EXPECT_EQ(HexOffsetDigits((1ULL << 32) + 1, 8), 9);  // last offset 100000000

  const uint8_t row[] = {'A', 'B', 0x00, 0xFF, '~', 0x7F, ' ', 0x1F};
  EXPECT_EQ(HexByteText(row, 8, 8), "41 42 00 FF 7E 7F 20 1F ");
  // A short row keeps the width of a full one.
  EXPECT_EQ(HexByteText(row, 2, 4), "41 42       ");
  EXPECT_EQ(HexByteText(row, 0, 0), "");
  EXPECT_EQ(HexCharText(row, 8), "AB..~. .");
  const uint8_t utf8[] = {0xE4, 0xB8, 0xAD, 0x80};
  EXPECT_EQ(HexCharText(utf8, 4), "....");
}

TEST(DateText, DosWords) {
  // 2023-07-15 13:45:58
  const uint16_t date = static_cast<uint16_t>(((2023 - 1980) << 9) | (7 << 5) | 15);
  const uint16_t time = static_cast<uint16_t>((13 << 11) | (45 << 5) | 29);
  EXPECT_EQ(DosDateTimeText(date, time), "2023-07-15 13:45:58");
  EXPECT_EQ(DosDateTimeText(0, 0), "1980-00-00 00:00:00");
}

#ifndef _WIN32
// Sets TZ for one scope. POSIX rule texts ("CST-8" is UTC+8) need no zone
// database.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old, hadTz_ = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (hadTz_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string saved_;
  bool hadTz_ = false;
};

// NTFS FILETIMEs are instants: shown in the machine's zone, or in UTC.
TEST(DateText, FileTimesInTheLocalZoneOrInUtc) {
  auto filetime = [](int64_t y, unsigned m, unsigned d, int hour) {
    return static_cast<uint64_t>(DaysFromCivil(y, m, d) * 86400 + hour * 3600) * 10000000ULL;
  };
  const uint64_t leapEvening = filetime(2000, 2, 29, 20);  // 20:00 UTC
  const uint64_t summerNoon = filetime(2000, 7, 1, 12);    // 12:00 UTC
  struct Case {
    const char* tz;
    bool utc;
    const char *leap, *summerIso, *zero, *largest;
  } cases[] = {
      // UTC+8: the text users there have always seen (leap day crossing).
      {"CST-8", false, "2000-03-01 04:00:00", "2000-07-01T20:00:00+08:00", "1601-01-01 08:00:00",
       "30828-09-14 10:48:05"},
      // US Eastern, with its summer time.
      {"EST5EDT,M4.1.0,M10.5.0", false, "2000-02-29 15:00:00", "2000-07-01T08:00:00-04:00", "1600-12-31 19:00:00",
       "30828-09-13 22:48:05"},
      {"CST-8", true, "2000-02-29 20:00:00", "2000-07-01T12:00:00+00:00", "1601-01-01 00:00:00",
       "30828-09-14 02:48:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + (c.utc ? " --utc" : ""));
    ScopedTimeZone zone(c.tz);
    SetTimesShownInUtc(c.utc);
    EXPECT_EQ(FileTimeText(leapEvening), c.leap);
    EXPECT_EQ(FormatIso(ShownFileTime(summerNoon)), c.summerIso);
    EXPECT_EQ(FileTimeText(0), c.zero);
    EXPECT_EQ(FileTimeText(0x8000000000000000ULL), c.zero);  // negative counts as 0
    EXPECT_EQ(FileTimeText(0x7FFFFFFFFFFFFFFFULL), c.largest);  // the largest: a five-digit year
  }
  SetTimesShownInUtc(false);
}

// exFAT keeps the writer's local time and, when bit 7 of the offset byte is
// set, that writer's offset from UTC in quarter hours: then the time is an
// instant, shown like NTFS times; without it, as stored (like FAT).
TEST(DateText, ExfatTimesWithAndWithoutTheirOffset) {
  const uint16_t date = static_cast<uint16_t>(((2023 - 1980) << 9) | (7 << 5) | 15);
  const uint16_t time = static_cast<uint16_t>((13 << 11) | (45 << 5) | 29);  // 13:45:58
  struct Case {
    const char* tz;
    uint8_t offset;
    const char* iso;
  } cases[] = {
      {"CST-8", 0x00, "2023-07-15T13:45:58"},        // no offset: as stored
      {"UTC0", 0x7F, "2023-07-15T13:45:58"},         // offset bits without the valid bit
      {"CST-8", 0x80 | 32, "2023-07-15T13:45:58+08:00"},  // written at UTC+8, read at UTC+8
      {"UTC0", 0x80 | 32, "2023-07-15T05:45:58+00:00"},
      {"CST-8", 0x80 | (128 - 20), "2023-07-16T02:45:58+08:00"},  // written at UTC-5
      {"IST-5:30", 0x80, "2023-07-15T19:15:58+05:30"},           // written at UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.offset));
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(FormatIso(ExfatTime(date, time, c.offset)), c.iso);
  }
  // A date no calendar has stays as stored, whatever the offset says.
  EXPECT_EQ(FormatIso(ExfatTime(0, 0, 0x80)), "1980-00-00T00:00:00");
}
#endif

TEST(TextConvert, RoundTripsAndMarksBrokenSurrogates) {
  const std::string chinese = "数据恢复.txt";
  EXPECT_EQ(WideToUtf8(Utf8ToWide(chinese)), chinese);
  std::u16string broken = u"a";
  broken.push_back(static_cast<char16_t>(0xD800));
  EXPECT_TRUE(HasUnpairedSurrogate(broken));
  EXPECT_EQ(WideToUtf8(broken), "a\xEF\xBF\xBD");
  SetAnsiCodePage("CP936");
  EXPECT_EQ(AnsiToUtf8("\xCE\xC4\xBC\xFE"), "文件");  // GBK bytes
  EXPECT_EQ(AnsiToUtf8("PLAIN.TXT"), "PLAIN.TXT");
}

// Whatever the code page, short names and labels come out as well-formed
// UTF-8: undecodable bytes, and the obsolete five-byte form that the UTF-8
// decoder of the system passes through, become U+FFFD.
TEST(TextConvert, EveryCodePageGivesWellFormedUtf8) {
  struct Case {
    const char* codePage;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"UTF-8", "\xFB\x98\x98\x98\x98qa", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDqa"},
      {"UTF-8", "\xC0\xAFx", "\uFFFD\uFFFDx"},
      {"UTF-8", "caf\xC3\xA9", "café"},
      {"CP437", "\x82T\x8E", "éTÄ"},
      {"CP932", "\x83\x7A", "ホ"},
      {"CP1252", "\x80", "€"},
  };
  for (const Case& c : cases) {
    SetAnsiCodePage(c.codePage);
    EXPECT_EQ(AnsiToUtf8(c.bytes), c.shown) << c.codePage << " " << c.bytes;
  }
  SetAnsiCodePage("CP936");
}

TEST(SafeName, ReplacesEveryReservedCharacter) {
  EXPECT_EQ(SafeFileName(std::string("a/b*c?d<e>f\"g|h\\i:j")), "a#b#c#d#e#f#g#h#i#j");
  EXPECT_EQ(SafeFileName(std::u16string(u"x:y")), u"x#y");
}

// Texts from a disk shown on a terminal: controls, bidirectional controls
// and broken UTF-8 become "?", everything printable (CJK included) stays.
TEST(DisplayText, ControlsAndBrokenBytesBecomeQuestionMarks) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"\x1b[31mred\x07", "?[31mred?"},          // ESC and BEL
      {"a\tb\r\nc\x7f", "a?b??c?"},              // tab, line breaks, DEL
      {"\xc2\x9b" "2J", "?2J"},                  // C1 CSI written as UTF-8
      {"\x9b" "2J\xff", "?2J?"},                 // 8-bit CSI and a byte that is never UTF-8
      {"\xe6\x96\x87\xe4\xbb\xb6", "文件"},      // CJK kept
      {"\xe6\x96", "??"},                        // a cut-off character
      {"\xc0\xaf", "??"},                        // an overlong "/"
      {"\xed\xa0\x80", "???"},                   // a surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // outside the BMP kept
      // Bidirectional controls would reorder the rest of the line.
      {"invoice\xe2\x80\xae" "exe.txt", "invoice?exe.txt"},               // U+202E right-to-left override
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "???"},                     // U+200E, U+200F, U+061C marks
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "????"},  // U+202A-202D
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "????"},  // U+2066-2069 isolates
      {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5", "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5"},  // neighbours kept
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tessaly
