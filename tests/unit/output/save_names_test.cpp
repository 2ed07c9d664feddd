// Names of saved files: damaged-name repair, names that are never a path
// component, shortening to 255 bytes keeping the extension, "#%d" variants.
#include <gtest/gtest.h>

#include <string>

#include "engine/output/target_name.h"

namespace tessaly {
namespace {

TEST(SaveNamesTest, DamagedNamesAreRepairedOrRefused) {
  struct Case {
    std::u16string name;
    const char* repaired;  // nullptr: refused even with repair
    bool damaged;
  };
  const Case cases[] = {
      {u"a:b?c", "a#b#c", true},
      {u"/\\:*?\"<>|", "#########", true},
      {u"tab\there", "tab#here", true},
      {std::u16string(u"nul\0x", 5), "nul#x", true},
      {std::u16string(u"bad") + char16_t(0xD800) + u".txt", "bad#.txt", true},    // lone high surrogate
      {std::u16string(u"x") + char16_t(0xDC00), "x#", true},                        // lone low surrogate
      {u"\U0001F600.png", "\xF0\x9F\x98\x80.png", false},                          // a proper pair
      {u"文件名.txt", "文件名.txt", false},
      {u"..hidden", "..hidden", false},
      {u"", nullptr, false},
      {u".", nullptr, false},
      {u"..", nullptr, false},
  };
  for (const Case& c : cases) {
    const std::string shown(c.name.begin(), c.name.end());
    EXPECT_EQ(IsDamagedName(c.name), c.damaged) << shown;
    const TargetName repaired = MakeTargetName(c.name, true);
    EXPECT_EQ(repaired.ok, c.repaired != nullptr) << shown;
    if (c.repaired) {
      EXPECT_EQ(repaired.component, c.repaired);
    }
    const TargetName kept = MakeTargetName(c.name, false);
    EXPECT_EQ(kept.ok, c.repaired != nullptr && !c.damaged) << shown;
  }
}

TEST(SaveNamesTest, LongNamesAreShortenedKeepingTheirExtension) {
  const std::u16string longBase(300, u'a');
  TargetName t = MakeTargetName(longBase + u".jpeg", true);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.component, std::string(250, 'a') + ".jpeg");
  // Multi-byte characters are never cut in half.
  t = MakeTargetName(std::u16string(100, u'文') + u".txt", true);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.component, std::string() + [] {
    std::string s;
    for (int i = 0; i < 83; ++i) s += "文";
    return s;
  }() + ".txt");
  EXPECT_LE(t.component.size(), 255u);
  // The variants stay within the limit too.
  const std::string variant = VariantName(std::string(250, 'a') + ".jpeg", 12);
  EXPECT_EQ(variant, std::string(247, 'a') + "#12.jpeg");
  EXPECT_EQ(VariantName("README", 0), "README#0");
  EXPECT_EQ(VariantName("a.b.c", 3), "a.b#3.c");
}

}  // namespace
}  // namespace tessaly
