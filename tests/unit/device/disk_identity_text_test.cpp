// The identity texts of a storage descriptor and of ATA IDENTIFY data, as
// the Windows disk list reads them.
#include <gtest/gtest.h>

#include <string>

#include "platform/disk_identity_text.h"

namespace tessaly::platform {
namespace {

TEST(DiskIdentityTextTest, DecodesHexPairsOrKeepsPlainText) {
  struct Case {
    std::string raw;
    bool swap;
    std::string expected;
  };
  const Case cases[] = {
      // Hexadecimal ATA bytes, swapped in pairs as ATA stores them.
      {"4457572d43434e34", true, "WD-WCC4N"},
      {"4457572d43434e34", false, "DWW-CCN4"},
      // Blanks read as "0"; upper-case digits count.
      {"4142  ", false, "AB"},
      {"4A4B", false, "JK"},
      // A zero byte ends the decoded text.
      {"41004243", false, "A"},
      // Not hexadecimal: the text itself, trimmed.
      {"  ATA     ", false, "ATA"},
      {"Samsung SSD 860 ", false, "Samsung SSD 860"},
      // A decoded byte that is not printable: the undecoded text.
      {"0141", false, "0141"},
      // An odd count of digits is no byte text.
      {"414", false, "414"},
      // Plain text ends at its first non-printable character.
      {std::string("AB\x01" "CD", 5), false, "AB"},
      {"", false, ""},
      // Plain text swapped in pairs too (an odd last byte stays).
      {"S3Z1N", true, "3S1ZN"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeIdentityText(c.raw, c.swap), c.expected) << "\"" << c.raw << "\"";
}

TEST(DiskIdentityTextTest, AtaSerialIsWordsTenToNineteenHighByteFirst) {
  std::string identify(512, '\0');
  const std::string serial = "WD-WCC4N1234567     ";  // 20 characters, blank padded
  for (size_t i = 0; i < 20; i += 2) {
    identify[20 + i] = serial[i + 1];
    identify[20 + i + 1] = serial[i];
  }
  EXPECT_EQ(AtaIdentifySerial(identify), "WD-WCC4N1234567");
  EXPECT_EQ(AtaIdentifySerial(identify.substr(0, 39)), "") << "too short for the serial words";
}

}  // namespace
}  // namespace tessaly::platform
