// Creating an output file (free space, scan information, log): what is there
// already decides whether it is made, emptied or refused, and a refusal
// leaves every file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "engine/output/output_target.h"
#include "fixtures/save_fixture.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

TEST(OutputFile, WhatIsAtThePathDecides) {
  test::TempDir dir;
  const std::string image = dir.File("disk.img");
  const std::vector<uint8_t> imageBytes = test::PatternBytes(4096, 3);
  struct Case {
    const char* name;
    const char* setup;  // shell command run in the folder first
    bool replace;
    bool made;           // a handle comes back
    const char* reason;  // part of *why when refused
  };
  const Case cases[] = {
      {"new.bin", "", false, true, ""},
      {"old.bin", "echo old > old.bin", false, false, "exists"},
      {"old2.bin", "echo old > old2.bin", true, true, ""},
      {"link.bin", "echo keep > victim && ln -s victim link.bin", true, false, "link"},
      {"dangling.bin", "ln -s nowhere dangling.bin", true, false, "link"},
      {"dangling2.bin", "ln -s nowhere2 dangling2.bin", false, false, "exists"},
      {"fifo", "mkfifo fifo", true, false, "not a regular file"},
      {"folder", "mkdir folder", true, false, ""},
      {"disk.img", "", true, false, "device being read"},
      {"hard.img", "ln disk.img hard.img", true, false, "device being read"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(test::WriteFileBytes(image, imageBytes));
    if (*c.setup != 0) {
      ASSERT_EQ(test::Run("cd " + dir.path() + " && " + c.setup), 0) << c.setup;
    }
    std::string why;
    const int fd = CreateOutputFile(dir.File(c.name), {image}, c.replace, &why);
    EXPECT_EQ(fd >= 0, c.made) << c.name << ": " << why;
    if (fd >= 0) {
      struct stat st {};
      ASSERT_EQ(::fstat(fd, &st), 0);
      EXPECT_EQ(st.st_size, 0) << c.name << " is new or emptied";
      CloseOutputFile(fd);
    } else {
      EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
    EXPECT_EQ(test::ReadFileBytes(image), imageBytes) << c.name;
  }
  EXPECT_EQ(test::ReadFileBytes(dir.File("victim")), (std::vector<uint8_t>{'k', 'e', 'e', 'p', '\n'}));
  EXPECT_FALSE(OutputPathExists(dir.File("nowhere")));
  EXPECT_FALSE(OutputPathExists(dir.File("nowhere2")));
}

}  // namespace
}  // namespace tessaly
