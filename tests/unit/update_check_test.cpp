// The update check against a server on 127.0.0.1: the installed version
// from the data file, the latest from the descriptor, and every quiet
// failure on the way.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/update_fixture.h"
#include "fixtures/update_server.h"
#include "updater/common/product_files.h"
#include "updater/common/update_check.h"
#include "updater/common/update_descriptor.h"

namespace tessaly::test {
namespace {

using update::CheckForUpdate;

// Parses descriptor texts into a version number, then runs whole update checks against a local
// server. The fixture points the update address and timeout variables at that server and supplies
// an empty temporary folder. A test normally writes a data file with version 123, publishes a
// descriptor or leaves it out, and calls CheckForUpdate. It then looks at the returned versions,
// the files left in the folder and the server's request log, which shows how far the check got.
TEST(UpdateDescriptor, ReadsVersionOfTheProductSection) {
  struct Case {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"[ID=1]\r\nVersion=124\r\n", 124},
      {"\xEF\xBB\xBF; the latest\n[id=1]\n  version = 1005 \n", 1005},
      {"[ID=2]\nVersion=200\n[ID=1]\nName=x\nVersion=130\n", 130},
      {"[ID=12]\nVersion=200\n", 0},            // another product
      {"[ID=1]\nName=x\n[ID=2]\nVersion=9\n", 0},  // the key is not in our section
      {"[ID=1]\nVersion=99999999999\n", 0},     // does not fit 32 bits
      {"[ID=1]\nVersion=-5\n", 0},
      {"[ID=1]\nVersion=abc\n", 0},
      {"[ID=1\nVersion=124\n", 0},              // no section header at all
      {"", 0},
  };
  // A result of 0 stands for no usable version: 99999999999 exceeds the 32-bit maximum of
  // 4294967295, so it gives 0 and not a truncated number.
  for (const Case& c : cases) EXPECT_EQ(update::LatestVersionFromDescriptor(c.text, 1), c.expected) << c.text;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.running()); }
  std::string IniPath() const { return folder.File("Tessaly.ini"); }

  // The server must be declared before url, whose initializer reads server.url(). Members are
  // destroyed in reverse order, so both ScopedEnv objects go before the folder and the server.
  UpdateServer server;
  TempDir folder;
  ScopedEnv url{"TESSALY_UPDATE_URL", server.url()};
  ScopedEnv timeout{"TESSALY_UPDATE_TIMEOUT", "2"};
};

TEST_F(UpdateCheckTest, ComparesTheInstalledWithTheLatestVersion) {
  struct Case {
    const char* descriptor;
    bool newer;
    uint32_t latest;
  } cases[] = {
      {"[ID=1]\r\nVersion=124\r\n", true, 124},
      {"[ID=1]\nVersion=123\n", false, 123},
      {"[ID=1]\nVersion=122\n", false, 122},
      {"[ID=2]\nVersion=200\n", false, 0},
      {"\x01\x02garbage\xff\n=\n[\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    // Rewritten for each case with product id 0, because the check before it leaves 1 there.
    // Reading 1 afterwards therefore proves that this call stored its own argument.
    WriteDataFile(folder.path(), 123, 0);
    server.Put("/update/ver/Tessaly.ini", std::string(c.descriptor));
    WriteFileBytes(IniPath(), {'o', 'l', 'd'});  // a descriptor left from before is removed first
    const update::UpdateCheck check = CheckForUpdate(folder.path(), 1);
    EXPECT_EQ(check.newer, c.newer);
    EXPECT_EQ(check.installed, 123u);
    // An older descriptor still reports its number: 122 against 123 gives latest 122 with newer
    // false.
    EXPECT_EQ(check.latest, c.latest);
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
    EXPECT_EQ(update::ReadDataFileValue(folder.path(), update::kProductIdOffset), 1u);  // written back
  }
}

TEST_F(UpdateCheckTest, MissingDescriptorIsNoUpdate) {
  WriteDataFile(folder.path(), 123, 1);
  const update::UpdateCheck check = CheckForUpdate(folder.path(), 1);
  EXPECT_FALSE(check.newer);
  // The exact log shows one request and no retry after the descriptor was not found.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"/update/ver/Tessaly.ini"});
  EXPECT_FALSE(std::filesystem::exists(IniPath()));
}

TEST_F(UpdateCheckTest, ShortOrMissingDataFileStopsBeforeAnyNetworkAccess) {
  server.Put("/update/ver/Tessaly.ini", std::string("[ID=1]\nVersion=124\n"));
  EXPECT_FALSE(CheckForUpdate(folder.path(), 1).newer);  // no data file
  WriteDataFile(folder.path(), 123, 1, 140550);
  const update::UpdateCheck check = CheckForUpdate(folder.path(), 1);
  EXPECT_FALSE(check.newer);
  // The short file counts as having no version at all, and its unchanged size below shows that the
  // check did not extend it.
  EXPECT_EQ(check.installed, 0u);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(std::filesystem::file_size(folder.File("TesalyForImage.dll")), 140550u);
}

TEST_F(UpdateCheckTest, OversizedEndlessOrStalledDescriptorsEndTheCheck) {
  WriteDataFile(folder.path(), 123, 1);
  server.Put("/update/ver/Tessaly.ini", std::string("[ID=1]\nVersion=124\n") + std::string(100, ';'));
  for (const char* behaviour : {"huge", "endless", "stall"}) {
    SCOPED_TRACE(behaviour);
    server.SetBehaviour("/update/ver/Tessaly.ini", behaviour);
    const update::UpdateCheck check = CheckForUpdate(folder.path(), 1);
    EXPECT_FALSE(check.newer);
    // The stored descriptor names 124, which would be newer than 123, so 0 shows that it was not
    // used.
    EXPECT_EQ(check.latest, 0u);
    EXPECT_FALSE(std::filesystem::exists(IniPath()));
  }
}

}  // namespace
}  // namespace tessaly::test
