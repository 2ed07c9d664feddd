// The file-system table: each name a partition record can carry leads to
// exactly one row, and what the engine asks of a row agrees with the reader
// behind it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/fs/fs_table.h"

namespace tessaly {
namespace {

TEST(FileSystemTable, EveryNameLeadsToItsOwnRowOnly) {
  std::set<std::string_view> seen;
  for (const FileSystemRow& row : FileSystemRows()) {
    EXPECT_EQ(&FileSystemRowOf(row.id), &row);
    ASSERT_FALSE(row.names[0].empty());
    EXPECT_EQ(FileSystemName(row.id), row.names[0]);
    for (std::string_view name : row.names) {
      if (name.empty()) continue;
      EXPECT_TRUE(seen.insert(name).second) << name << " names two rows";
      EXPECT_EQ(FileSystemNamed(name), &row) << name;
    }
    // A tree without a reader, or a reader without a tree, would be listed but never mounted.
    EXPECT_EQ(row.mount != nullptr, row.tree != TreeForm::None) << row.names[0];
    EXPECT_EQ(row.data != DataLayout::None, row.tree != TreeForm::None) << row.names[0];
  }
  for (const char* unknown : {"", "Unknown", "ntfs", "EXT4", "Fat32", "exfat"})
    EXPECT_EQ(FileSystemNamed(unknown), nullptr) << unknown;
}

TEST(FileSystemTable, ScanDialogOffersWhatTheScannerLooksFor) {
  const auto choices = ScanChoices();
  ASSERT_EQ(choices.size(), 4u);
  const struct {
    const char* text;
    bool offered;
  } expected[] = {{"NTFS", true}, {"FAT/EXFAT", true}, {"EXT2/EXT3/EXT4", false}, {"HFS", false}};
  for (size_t i = 0; i < choices.size(); ++i) {
    EXPECT_EQ(choices[i].text, expected[i].text);
    EXPECT_EQ(choices[i].bit, 1u << i);
    EXPECT_EQ(choices[i].offered, expected[i].offered) << expected[i].text;
  }
}

}  // namespace
}  // namespace tessaly
