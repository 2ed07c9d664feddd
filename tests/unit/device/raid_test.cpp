// The virtual RAID: the generators' matrices, reading through the layout
// (across blocks, rows and periods, with one member rebuilt by XOR), the
// submit's refusals and the layout file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/device/raid_form.h"
#include "fixtures/recording_sink.h"
#include "fixtures/test_support.h"

namespace tessaly {
namespace {

// Joins the cells of each row with single blanks, so expected matrices can be written as short
// strings and a mismatch prints readably.
std::vector<std::string> RowTexts(const RaidMatrix& m) {
  std::vector<std::string> out;
  for (const auto& row : m.rows) {
    std::string s;
    for (const auto& cell : row) s += (s.empty() ? "" : " ") + cell;
    out.push_back(s);
  }
  return out;
}

// In the left rotations parity starts in the last column and moves left; in the right ones it
// starts in the first and moves right. Synchronous numbering continues just after the parity and
// wraps: in row 1 of three members P is in column 1, 2 goes to column 2 and 3 to column 0, giving
// "3 P 2". Asynchronous numbering runs left to right, giving "2 P 3". The double cycle holds each
// parity position for hpCycle rows, so 3 members with a cycle of 2 need 6 rows.
TEST(RaidMatrixTest, GeneratorsLayOutParityAndNumbersPerRotation) {
  struct Case {
    int members, type, rotation, hpCycle;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {3, Raid5, LeftSynchronous, 16, {"0 1 P", "3 P 2", "P 4 5"}},
      {3, Raid5, LeftAsynchronous, 16, {"0 1 P", "2 P 3", "P 4 5"}},
      {3, Raid5, RightSynchronous, 16, {"P 0 1", "3 P 2", "4 5 P"}},
      {3, Raid5, RightAsynchronous, 16, {"P 0 1", "2 P 3", "4 5 P"}},
      {4, Raid6, LeftSynchronous, 16, {"0 1 P Q", "3 P Q 2", "P Q 4 5", "Q 6 7 P"}},
      {4, Raid6, LeftAsynchronous, 16, {"0 1 P Q", "2 P Q 3", "P Q 4 5", "Q 6 7 P"}},
      {4, Raid6, RightSynchronous, 16, {"P Q 0 1", "3 P Q 2", "4 5 P Q", "Q 6 7 P"}},
      {4, Raid6, RightAsynchronous, 16, {"P Q 0 1", "2 P Q 3", "4 5 P Q", "Q 6 7 P"}},
      {3, Raid4, RightSynchronous, 16, {"0 1 P", "2 3 P", "4 5 P"}},
      {2, Raid0, LeftSynchronous, 16, {"0 1", "2 3"}},
      {3, RaidHpDoubleCycle, LeftSynchronous, 2, {"0 1 P", "2 3 P", "5 P 4", "7 P 6", "P 8 9", "P 10 11"}},
      {3, RaidHpDoubleCycle, RightAsynchronous, 1, {"P 0 1", "2 P 3", "4 5 P"}},
      // Below a generator's member count the cells stay "D".
      {2, Raid5, LeftSynchronous, 16, {"D D", "D D"}},
      {1, Raid0, LeftSynchronous, 16, {"D"}},
  };
  for (const Case& c : cases) {
    RaidMatrix m;
    ASSERT_TRUE(BuildMatrix(m, c.members, c.type, c.rotation, c.hpCycle));
    EXPECT_EQ(m.columns, c.members);
    EXPECT_EQ(RowTexts(m), c.rows) << kRaidTypeNames[c.type] << " " << kRaidRotationNames[c.rotation];
  }
  // The same matrix goes through the refused builds below, so its 64 rows (4 members times a cycle
  // of 16) show whether a refusal altered it.
  RaidMatrix hp;
  ASSERT_TRUE(BuildMatrix(hp, 4, RaidHpDoubleCycle, LeftSynchronous, 16));
  EXPECT_EQ(hp.rows.size(), 64u);
  EXPECT_FALSE(BuildMatrix(hp, 0, Raid5, LeftSynchronous, 16));
  EXPECT_FALSE(BuildMatrix(hp, 4, RaidHpDoubleCycle, LeftSynchronous, 100000)) << "bounded grid";
  EXPECT_EQ(hp.rows.size(), 64u) << "a refused build leaves the matrix";
}

// Member files striped from a known byte pattern by the matrix: the test's
// own placement, independent of the reader's arithmetic.
class RaidReadTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kBlock = 1024;
  // Array data begins this far into each member. The bytes before it hold filler, so a reader that
  // ignores the offset returns wrong data.
  static constexpr uint64_t kStart = 4096;

  // Builds the form for `matrix` over members striped from `logical_`.
  RaidForm Stripe(const RaidMatrix& matrix, uint64_t rowsOnDisk) {
    const size_t n = matrix.columns;
    // Counts the data blocks per row from row 0 alone, which requires every row of the matrix to
    // hold the same number of them.
    size_t d = 0;
    for (const auto& t : matrix.rows[0]) d += (t != "P" && t != "Q");
    logical_.resize(rowsOnDisk * d * kBlock);
    // The fixed seed makes each run stripe the same bytes, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto& b : logical_) b = static_cast<uint8_t>(rng());
    // Q blocks are never computed and keep the 0xEE filler, so a reader that took data from Q
    // would fail the comparison.
    std::vector<std::vector<uint8_t>> members(n, std::vector<uint8_t>(kStart + rowsOnDisk * kBlock, 0xEE));
    for (uint64_t g = 0; g < rowsOnDisk; ++g) {
      // The matrix repeats down the disk: with 4 matrix rows, disk row 8 uses matrix row 0 again.
      const auto& row = matrix.rows[g % matrix.rows.size()];
      std::vector<uint8_t> parity(kBlock, 0);
      for (size_t t = 0; t < n; ++t) {
        if (row[t] == "P" || row[t] == "Q") continue;
        // Only the remainder of the cell number matters, because the disk row supplies the rest.
        // With 3 data blocks per row, a cell "5" in disk row 5 is data block 2 and holds array
        // block 5 * 3 + 2 = 17. A cell left as "D" would make stoull throw, so the matrix must
        // come from a generator with enough members.
        const uint64_t key = std::stoull(row[t]) % d;
        const uint8_t* src = &logical_[(g * d + key) * kBlock];
        std::copy(src, src + kBlock, &members[t][kStart + g * kBlock]);
        for (uint32_t i = 0; i < kBlock; ++i) parity[i] ^= src[i];
      }
      // Parity needs a second pass, since P can stand left of data cells that have not yet been
      // added to the XOR.
      for (size_t t = 0; t < n; ++t)
        if (row[t] == "P") std::copy(parity.begin(), parity.end(), &members[t][kStart + g * kBlock]);
    }
    RaidForm form;
    form.matrix = matrix;
    form.parameters.blockSizeIndex = 1;  // 1 KB
    form.parameters.offsetText = std::to_string(kStart);
    for (size_t t = 0; t < n; ++t) {
      RaidMemberRow member;
      member.path = dir_.File("m" + std::to_string(t));
      // The size is recorded as text at this point. A test that later shortens the file or edits
      // this text changes one without the other.
      member.size = std::to_string(members[t].size());
      // An ASSERT returns without a value and so cannot be used in a function that returns a form;
      // a failed write is only recorded and the function goes on.
      EXPECT_TRUE(test::WriteFileBytes(member.path, members[t]));
      form.members.push_back(member);
    }
    return form;
  }

  // Reads through the device in pieces that start and end inside blocks,
  // cross rows and the end of the period; compares with the pattern.
  void ExpectReadsMatch(DeviceInfo& device, const std::string& what) {
    // The ASSERTs here end only this helper, and the calling test continues, so the text in `what`
    // is needed to tell which configuration failed.
    DeviceHandle h{&device};
    ASSERT_TRUE(OpenDevice(h)) << what;
    ASSERT_EQ(device.sizeBytes, logical_.size()) << what;
    std::vector<uint8_t> got(logical_.size());
    // With 1024-byte blocks the first pieces end at 700, 1724, 6724 and 9797, none of them a block
    // boundary, so later pieces also begin inside a block.
    const uint32_t pieces[] = {700, 1024, 5000, 3 * 1024 + 1};
    uint64_t at = 0;
    for (size_t i = 0; at < logical_.size(); ++i) {
      // The last piece is cut to what remains, so each read in the loop must return its full
      // length.
      const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(pieces[i % 4], logical_.size() - at));
      ASSERT_EQ(ReadDevice(h, &got[at], len, at), len) << what << " at " << at;
      at += len;
    }
    EXPECT_TRUE(got == logical_) << what;
    // A single read over the entire array makes one call cross every row and period boundary,
    // which the pieces do only in parts.
    std::vector<uint8_t> whole(logical_.size());
    EXPECT_EQ(ReadDevice(h, whole.data(), static_cast<uint32_t>(whole.size()), 0), whole.size()) << what;
    EXPECT_TRUE(whole == logical_) << what;
    uint8_t past = 0;
    EXPECT_EQ(ReadDevice(h, &past, 1, logical_.size()), 0u) << "nothing past the array's end: " << what;
  }

  // Gives a device of the right kind with no layout; submitting a form is what fills in its rows
  // and size.
  DeviceInfo RaidDevice() {
    DeviceInfo device;
    device.kind = VirtualRaid;
    device.displayName = "Virtual Raid 1";
    return device;
  }

  // Each Stripe call writes m0, m1 and so on into this directory and replaces `logical_`, so
  // within a test only the latest form still matches its files and pattern.
  test::TempDir dir_;
  std::vector<uint8_t> logical_;
};

TEST_F(RaidReadTest, EveryGeneratorAndRotationReadsTheStripedBytes) {
  // Walking the types and rotations as integers relies on their enumerators being consecutive,
  // with these as the first and last.
  for (int type = Raid0; type <= RaidHpDoubleCycle; ++type) {
    for (int rotation = LeftSynchronous; rotation <= RightAsynchronous; ++rotation) {
      RaidMatrix matrix;
      // Four members suffice for every generator here, and a cycle of 2 keeps the double cycle
      // matrix at 8 rows.
      ASSERT_TRUE(BuildMatrix(matrix, 4, type, rotation, 2));
      RaidForm form = Stripe(matrix, 2 * matrix.rows.size() + 1);  // two periods and a row
      DeviceInfo device = RaidDevice();
      test::RecordingSink log;
      ASSERT_TRUE(SubmitRaid(&device, form, &log)) << log.Messages().size();
      ExpectReadsMatch(device, std::string(kRaidTypeNames[type]) + " " + kRaidRotationNames[rotation]);
    }
  }
}

TEST_F(RaidReadTest, OneMissingMemberIsRebuiltUnlessItsParityIsGoneToo) {
  RaidMatrix raid5;
  ASSERT_TRUE(BuildMatrix(raid5, 4, Raid5, LeftSynchronous, 16));
  for (int gone = 0; gone < 4; ++gone) {
    RaidForm form = Stripe(raid5, 9);
    // Over the four passes the missing member holds data in some rows and parity in others, so
    // both the rebuild by XOR and the rows that need none are read.
    form.members[gone].missing = true;
    // The file is deleted as well as flagged, so its bytes can only come from the other members.
    std::remove(form.members[gone].path.c_str());
    DeviceInfo device = RaidDevice();
    ASSERT_TRUE(SubmitRaid(&device, form, nullptr));
    ExpectReadsMatch(device, "RAID5 without member " + std::to_string(gone));
  }

  // RAID6 left synchronous, 4 members: rows [0 1 P Q], [3 P Q 2], [P Q 4 5].
  // Without members 0 and 2: row 0 misses data and P (class 3), row 1 data
  // and Q (class 1, rebuilt from P), row 2 P and data again (class 3).
  RaidMatrix raid6;
  ASSERT_TRUE(BuildMatrix(raid6, 4, Raid6, LeftSynchronous, 16));
  RaidForm form = Stripe(raid6, 4);
  // The two files stay on disk and only the flags are set, so the failed read below shows that a
  // flagged member is not read even though its file exists.
  form.members[0].missing = form.members[2].missing = true;
  DeviceInfo device = RaidDevice();
  ASSERT_TRUE(SubmitRaid(&device, form, nullptr));
  EXPECT_EQ(device.raid.rows.at(0).rebuildClass, 3);
  EXPECT_EQ(device.raid.rows.at(1).rebuildClass, 1);
  DeviceHandle h{&device};
  ASSERT_TRUE(OpenDevice(h));
  std::vector<uint8_t> got(4 * kBlock);
  EXPECT_EQ(ReadDevice(h, got.data(), kBlock, 0), 0u) << "block 0 lies on a missing member of a class 3 row";
  // Block 1 lies on member 1, which is present, so it reads even though its row is class 3. Block
  // 2 is on member 3, and block 3 is on missing member 0 and equals P XOR block 2. Block 4 is on
  // missing member 2 in a row whose P is gone too, so the read returns the three blocks before it.
  EXPECT_EQ(ReadDevice(h, got.data(), 4 * kBlock, kBlock), 3 * kBlock) << "blocks 1 to 3, then block 4 stops it";
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 3 * kBlock, logical_.begin() + kBlock));
}

TEST_F(RaidReadTest, SubmitRefusesWhatCannotBeRead) {
  RaidMatrix raid5;
  ASSERT_TRUE(BuildMatrix(raid5, 4, Raid5, LeftSynchronous, 16));
  struct Case {
    const char* what;
    void (*change)(RaidForm&);
    const char* line;
  };
  // Each change spoils one thing in a form that is otherwise valid. In the matrix case each row
  // has 3 data blocks and cells count modulo 3, so writing "6" gives a second data block 0 and
  // leaves the row without data block 1.
  const Case cases[] = {
      {"three missing", [](RaidForm& f) { f.members[0].missing = f.members[1].missing = f.members[3].missing = true; },
       "不支持缺少3块以上设备"},
      {"a column without member", [](RaidForm& f) { f.members.pop_back(); }, "不支持缺少3块以上设备"},
      {"a row without data block 1", [](RaidForm& f) { f.matrix.rows[2][3] = "6"; },
       "RAID matrix row 2 has no data block 1 (each row needs the data blocks 0 to 2)"},
      {"an offset that is no number", [](RaidForm& f) { f.parameters.offsetText = "12x"; },
       "RAID offset is not a byte count: 12x"},
      {"a member size that is no number", [](RaidForm& f) { f.members[1].size = "big"; },
       "RAID member size is not a byte count: big"},
  };
  for (const Case& c : cases) {
    RaidForm form = Stripe(raid5, 4);
    c.change(form);
    DeviceInfo device = RaidDevice();
    // A partition from an earlier layout is planted to show that a refused submit clears it too.
    device.partitions.push_back(PartitionInfo{});
    test::RecordingSink log;
    EXPECT_FALSE(SubmitRaid(&device, form, &log)) << c.what;
    ASSERT_EQ(log.Lines(LogError).size(), 1u) << c.what;
    // rfind with position 0 matches only at the start of the line, so the log may add further text
    // after the expected part.
    EXPECT_EQ(log.Lines(LogError)[0].rfind(c.line, 0), 0u) << c.what << ": " << log.Lines(LogError)[0];
    EXPECT_TRUE(device.raid.rows.empty()) << c.what;
    EXPECT_TRUE(device.partitions.empty()) << c.what << ": the old layout is gone";
  }
  // Without a device there is nothing to submit to, and the only error line must tell the user to
  // create a RAID first.
  test::RecordingSink log;
  EXPECT_FALSE(SubmitRaid(nullptr, Stripe(raid5, 4), &log));
  EXPECT_EQ(log.Lines(LogError), std::vector<std::string>{"请先创建RAID"});
}

TEST_F(RaidReadTest, ArraySizeCountsOnlyTheSmallestMemberPastTheStartOffset) {
  RaidMatrix raid5;
  ASSERT_TRUE(BuildMatrix(raid5, 3, Raid5, LeftSynchronous, 16));
  RaidForm form = Stripe(raid5, 6);
  // Only the size texts change and the files keep six rows, so the result shows that the array
  // size follows the texts.
  form.members[1].size = std::to_string(kStart + 5 * kBlock);  // the smallest
  form.members[2].size = "1";                                   // missing: not counted
  form.members[2].missing = true;
  DeviceInfo device = RaidDevice();
  ASSERT_TRUE(BuildRaidRows(device, form, nullptr));
  // The smallest member that counts holds 5 blocks past the start offset, and each row has 2 data
  // blocks: 5 * 2 * 1024 = 10240 bytes. A stripe is one row of data, 2048 bytes, and the period is
  // the matrix's 3 rows, 6144 bytes.
  EXPECT_EQ(device.sizeBytes, 2u * 5 * kBlock);
  EXPECT_EQ(device.raid.stripeBytes, 2u * kBlock);
  EXPECT_EQ(device.raid.periodBytes, 6u * kBlock);
}

// A member file shorter than the size it was given (a copy cut short): the
// block it ends in reads as its bytes and then zeros, whichever part of the
// block is asked for; a block wholly past its end cannot be read.
TEST_F(RaidReadTest, AMemberCutShortReadsZerosInItsLastBlockAndFailsPastIt) {
  RaidMatrix raid0;
  ASSERT_TRUE(BuildMatrix(raid0, 2, Raid0, LeftSynchronous, 16));
  RaidForm form = Stripe(raid0, 4);
  // Where row g's block on member 0 lies in the array.
  auto logicalStart = [&](uint64_t g) {
    // For row 3 the matrix row is 1 and its first cell "2" modulo 2 is 0, so the block starts at
    // (3 * 2 + 0) * 1024 = 6144.
    return (g * 2 + std::stoull(raid0.rows[g % raid0.rows.size()][0]) % 2) * kBlock;
  };
  constexpr uint64_t kKept = 300;  // bytes of row 2's block left on member 0
  // Member 0 keeps rows 0 and 1 and 300 bytes of row 2. The size text in the form still covers
  // four rows, so the array keeps its full length and the missing tail is met only while reading.
  std::filesystem::resize_file(form.members[0].path, kStart + 2 * kBlock + kKept);
  DeviceInfo device = RaidDevice();
  ASSERT_TRUE(SubmitRaid(&device, form, nullptr));
  DeviceHandle h{&device};
  ASSERT_TRUE(OpenDevice(h));

  const uint64_t cut = logicalStart(2);
  // The buffer starts as 0xAA, so zeros found after the read must have been written by it.
  std::vector<uint8_t> got(kBlock, 0xAA), expected(kBlock, 0);
  std::copy(logical_.begin() + static_cast<long>(cut), logical_.begin() + static_cast<long>(cut + kKept),
            expected.begin());
  EXPECT_EQ(ReadDevice(h, got.data(), kBlock, cut), kBlock);
  EXPECT_TRUE(got == expected) << "the block's bytes, then zeros";
  std::fill(got.begin(), got.end(), 0xAA);
  // Bytes 500 to 699 of the block lie wholly past the 300 that remain, yet the block itself still
  // begins inside the file, so the read must report all 200 bytes.
  EXPECT_EQ(ReadDevice(h, got.data(), 200, cut + 500), 200u);
  EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 200, [](uint8_t b) { return b == 0; }))
      << "a part of that block past the cut reads as zeros";

  // Row 3 begins past the file's new end, so here the read must fail instead of passing off zeros
  // as data.
  EXPECT_EQ(ReadDevice(h, got.data(), kBlock, logicalStart(3)), 0u) << "row 3's block is wholly gone";
  EXPECT_EQ(ReadDevice(h, got.data(), 200, logicalStart(3) + 500), 0u) << "and so is any part of it";
  CloseDevice(h);
}

TEST(RaidLayoutFileTest, WritesTheTextExactlyAndReadsItBack) {
  RaidParameters p;
  p.typeIndex = Raid5;
  p.rotationIndex = RightAsynchronous;
  p.blockSizeIndex = 3;
  p.offsetText = "1048576";
  p.hpCycleText = "16";
  RaidMatrix m;
  ASSERT_TRUE(BuildMatrix(m, 3, Raid5, RightAsynchronous, 16));
  const std::string bytes = FormatRaidLayout(p, m);
  // The header record holds the member count, type, rotation, block size index, offset and cycle;
  // one record per matrix row follows. Every field ends with a TAB and every record with a
  // semicolon.
  const std::string expected = "3\t2\t3\t3\t1048576\t16\t;P\t0\t1\t;2\tP\t3\t;4\t5\tP\t;";
  std::string utf16;
  // The text is ASCII, so each character followed by a zero byte is its UTF-16 little-endian form.
  // The exact comparison also rules out a byte order mark.
  for (char c : expected) utf16 += std::string{c, '\0'};
  EXPECT_EQ(bytes, utf16);

  test::TempDir dir;
  std::string why;
  ASSERT_TRUE(SaveRaidLayout(dir.File("a.tsd"), p, m, &why)) << why;
  RaidParameters q;
  RaidMatrix n;
  ASSERT_TRUE(LoadRaidLayout(dir.File("a.tsd"), &q, &n, &why)) << why;
  // Formatting the loaded values again compares all parameters and cells with the saved ones in
  // one step.
  EXPECT_EQ(FormatRaidLayout(q, n), bytes);
  EXPECT_EQ(n.rows, m.rows);
  EXPECT_EQ(q.offsetText, "1048576");
}

TEST(RaidLayoutFileTest, RefusesLayoutsThatAreNotUsable) {
  auto utf16 = [](const std::string& s) {
    std::string out;
    for (char c : s) out += std::string{c, '\0'};
    return out;
  };
  // The reason is compared as a whole, so these texts fix the wording, the allowed ranges and the
  // row numbering, which counts from 0: "matrix row 1" is the second row.
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"0\t2\t0\t7\t0\t16\t;", "the member count 0 is out of range 1..64"},
      {"10000\t2\t0\t7\t0\t16\t;P\t;", "the member count 10000 is out of range 1..64"},
      {"three\t2\t0\t7\t0\t16\t;", "the member count is not a number: \"three\""},
      {"3\t2\t0\t7\tfar\t16\t;0\t1\tP\t;", "the offset is not a byte count: \"far\""},
      {"3\t2\t0\t99\t0\t16\t;0\t1\tP\t;", "the block size index 99 is out of range 0..16"},
      {"3\t2\t0\t7\t0\t16\t;0\t1\tP\t;3\tP\t;", "matrix row 1 has 2 cells, 3 expected"},
      {"3\t2\t0\t7\t0\t16\t;", "the layout has no matrix rows"},
      {"3\t2\t0\t7\t0", "no layout header (no \";\")"},
      {"", "no layout header (no \";\")"},
  };
  for (const Case& c : cases) {
    RaidParameters p;
    RaidMatrix m;
    std::string why;
    EXPECT_FALSE(ParseRaidLayout(utf16(c.text), &p, &m, &why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
  // Reading ends at the first record without a TAB.
  RaidParameters p;
  RaidMatrix m;
  std::string why;
  ASSERT_TRUE(ParseRaidLayout(utf16("2\t0\t0\t7\t0\t16\t;0\t1\t;end;2\t3\t;"), &p, &m, &why)) << why;
  // The record "end" has no TAB and stops the reading, so the well-formed row "2 3" after it is
  // dropped without an error and only "0 1" remains.
  EXPECT_EQ(m.rows.size(), 1u);
}

}  // namespace
}  // namespace tessaly
