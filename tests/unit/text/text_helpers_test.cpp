#include <gtest/gtest.h>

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

TEST(DateText, DosWordsAndFileTimes) {
  // 2023-07-15 13:45:58
  const uint16_t date = static_cast<uint16_t>(((2023 - 1980) << 9) | (7 << 5) | 15);
  const uint16_t time = static_cast<uint16_t>((13 << 11) | (45 << 5) | 29);
  EXPECT_EQ(DosDateTimeText(date, time), "2023-07-15 13:45:58");
  EXPECT_EQ(DosDateTimeText(0, 0), "1980-00-00 00:00:00");

  // 2000-02-29 20:00:00 UTC is 2000-03-01 04:00:00 at UTC+8 (leap day crossing).
  const uint64_t secs = static_cast<uint64_t>(DaysFromCivil(2000, 2, 29)) * 86400 + 20 * 3600;
  EXPECT_EQ(FileTimeText(secs * 10000000ULL), "2000-03-01 04:00:00");
  EXPECT_EQ(FileTimeText(0), "1601-01-01 08:00:00");
  EXPECT_EQ(FileTimeText(0x8000000000000000ULL), "1601-01-01 08:00:00");  // negative counts as 0
  EXPECT_EQ(FileTimeText(0x7FFFFFFFFFFFFFFFULL), "30828-09-14 10:48:05");  // the largest: a five-digit year
}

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
