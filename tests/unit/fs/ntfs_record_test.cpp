/*
 * Builds single MFT records in memory with MftRecordBuilder and checks what ParseMftRecord takes
 * from them. Parse hands the parser a default context and an unopened handle, so what a case
 * expects has to come from the record bytes and the expected number. A wrong signature, number,
 * size or sector end makes the parse fail, while a damaged attribute chain still leaves the record
 * accepted.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/fs/ntfs_reader.h"
#include "fixtures/ntfs_record_builder.h"

namespace tessaly {
namespace {

using test::MftRecordBuilder;

struct Parsed {
  bool ok = false;
  MftRecordInfo info;
};

// Takes the bytes by value because the parser gets a writable pointer: a case can pass the same
// good record repeatedly and each call starts from an untouched copy. A size of 0 stands for the
// whole buffer.
Parsed Parse(std::vector<uint8_t> bytes, uint64_t expected, uint32_t size = 0) {
  MountContext context;
  DeviceHandle handle;
  Parsed p;
  p.ok = ParseMftRecord(context, handle, bytes.data(), size ? size : static_cast<uint32_t>(bytes.size()), p.info,
                        expected, MftParseMode::TopLevel);
  return p;
}

TEST(NtfsRecord, ReadsHeaderTimesNameAndResidentData) {
  const std::vector<uint8_t> data = {'a', 'b', 'c', 'd', 'e'};
  auto bytes = MftRecordBuilder(40, 1)
                   .StandardInformation(111, 222, 333)
                   .FileName(0x0003000000000027ull, u"note.txt", 1, 2)
                   .ResidentData(data)
                   .Finish();
  Parsed p = Parse(bytes, 40);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.info.recordNumber, 40u);
  EXPECT_EQ(p.info.kind, File);
  EXPECT_EQ(p.info.createTime, 111u);
  EXPECT_EQ(p.info.modifyTime, 222u);
  EXPECT_EQ(p.info.accessTime, 333u);
  // The top 16 bits of the parent reference are a sequence number, here 3, and must be masked off
  // to leave record 0x27.
  EXPECT_EQ(p.info.ParentRecord(), 0x27u);
  EXPECT_EQ(p.info.name, u"note.txt");
  EXPECT_EQ(p.info.nonResident, 0);
  EXPECT_EQ(p.info.residentData, data);
  // The $FILE_NAME size (2) is smaller than the resident content (5).
  EXPECT_EQ(p.info.size, 5u);
}

// Bit 0 means in use and bit 1 directory, but higher bits count too: 13 (8+4+1) is a File while 9
// (8+1) is an OtherRecord, so testing the two low bits alone would not satisfy this table.
TEST(NtfsRecord, KindFollowsHeaderFlags) {
  const std::pair<uint16_t, uint8_t> table[] = {{0, DeletedFile}, {1, File},      {13, File},
                                                {2, DeletedDirectory}, {3, Directory}, {7, Directory},
                                                {9, OtherRecord}, {4, OtherRecord}};
  for (auto [flags, kind] : table) {
    Parsed p = Parse(MftRecordBuilder(30, flags).FileName(5, u"x", 1).Finish(), 30);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.info.kind, kind) << "flags " << flags;
  }
}

// The last argument of FileName is the name space: 0 POSIX, 1 Win32, 2 DOS. Both orders are tried
// so that neither "first wins" nor "last wins" can pass.
TEST(NtfsRecord, WinNameBeatsDosAndPosixWhicheverComesFirst) {
  Parsed dosFirst = Parse(MftRecordBuilder(30, 1)
                              .FileName(5, u"LONGNA~1.TXT", 2)
                              .FileName(5, u"Long name.txt", 1)
                              .Finish(),
                          30);
  EXPECT_EQ(dosFirst.info.name, u"Long name.txt");
  Parsed winFirst = Parse(MftRecordBuilder(30, 1)
                              .FileName(5, u"Long name.txt", 1)
                              .FileName(5, u"LONGNA~1.TXT", 2)
                              .FileName(5, u"posix", 0)
                              .Finish(),
                          30);
  EXPECT_EQ(winFirst.info.name, u"Long name.txt");
  EXPECT_EQ(winFirst.info.nameSpace, 1);
}

TEST(NtfsRecord, RejectsBadRecords) {
  auto good = MftRecordBuilder(30, 1).FileName(5, u"x", 1).Finish();
  EXPECT_TRUE(Parse(good, 30).ok);
  EXPECT_FALSE(Parse(good, 31).ok) << "unexpected record number";
  // Cut to 32 bits this number would be 30 and match, so the comparison must use the full width.
  EXPECT_FALSE(Parse(good, 0x100000000ull + 30).ok) << "expected number beyond 32 bits";
  auto badSignature = good;
  badSignature[0] = 'B';
  EXPECT_FALSE(Parse(badSignature, 30).ok);
  auto badOffset = good;
  badOffset[4] = 0x28;
  EXPECT_FALSE(Parse(badOffset, 30).ok);
  auto tornFirst = good;
  // The last two bytes of each 512-byte sector must match the update sequence number. Byte 510
  // belongs to the first sector and byte 1023 to the second, so both sectors are covered.
  tornFirst[510] ^= 0xFF;
  EXPECT_FALSE(Parse(tornFirst, 30).ok);
  auto tornSecond = good;
  tornSecond[1023] ^= 0xFF;
  EXPECT_FALSE(Parse(tornSecond, 30).ok);
  // A record size below 1024 fails even for an otherwise good record.
  auto small = MftRecordBuilder(30, 1, 512).FileName(5, u"x", 1).Finish();
  EXPECT_FALSE(Parse(small, 30).ok);
  EXPECT_FALSE(Parse(good, 30, 1000).ok);
}

// With the update sequence at 0x2A the header has no room for a record number at 0x2C, so the
// caller's expected number, 77, is taken instead of being compared.
TEST(NtfsRecord, OldLayoutTakesTheExpectedNumber) {
  auto bytes = MftRecordBuilder(0, 1, 1024, true).FileName(5, u"old.txt", 1, 9).Finish();
  ASSERT_EQ(bytes[4], 0x2A);
  Parsed p = Parse(bytes, 77);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.info.recordNumber, 77u);
  EXPECT_EQ(p.info.name, u"old.txt");
}

TEST(NtfsRecord, FixesUpEverySectorOfLargeRecords) {
  // A 4096-byte record whose name lies across the end of its third sector.
  MftRecordBuilder builder(50, 1, 4096);
  builder.StandardInformation(1, 2, 3);
  // The padding names use name space 0, so the Win32 name added last must replace them.
  for (int i = 0; i < 9; ++i) builder.FileName(5, u"padding-name-padding-name-padding-name-padding-name", 0);
  std::u16string last = u"final-name-that-crosses-a-sector-boundary";
  builder.FileName(5, last, 1);
  auto bytes = builder.Finish();
  Parsed p = Parse(bytes, 50);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.info.name, last);
  auto torn = builder.Finish();
  // Byte 2046 ends the fourth sector, which shows that the check goes on past the first 1024
  // bytes.
  torn[3 * 512 + 510] ^= 0x55;
  EXPECT_FALSE(Parse(torn, 50).ok);
}

TEST(NtfsRecord, NonResidentDataJoinsPiecesAndTakesRealSize) {
  // 4-byte length field and a sparse run in the middle.
  std::vector<uint8_t> runs = {0x14, 0x00, 0x00, 0x01, 0x00, 0x20, 0x01, 0x10, 0x11, 0x02, 0x30};
  // The last run's offset 0x30 counts from the previous data run at 0x20, giving 0x50; the sparse
  // run between them does not move the base. The size is the attribute's 5000, not the 10 in
  // $FILE_NAME.
  Parsed p = Parse(MftRecordBuilder(60, 1).FileName(5, u"big", 1, 10).NonResidentData(runs, 0, 5000).Finish(), 60);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.info.nonResident, 1);
  ASSERT_EQ(p.info.runs.size(), 3u);
  EXPECT_EQ(p.info.runs[0].start, 0x20u);
  EXPECT_EQ(p.info.runs[0].length, 0x10000u);
  EXPECT_EQ(p.info.runs[1].start, 0u);
  EXPECT_EQ(p.info.runs[2].start, 0x50u);
  EXPECT_EQ(p.info.size, 5000u);
}

TEST(NtfsRecord, ResidentSizeIsWhatIsPresentNotWhatIsClaimed) {
  Parsed p = Parse(MftRecordBuilder(61, 1)
                       .FileName(5, u"liar", 1)
                       .ResidentData({1, 2, 3}, 0xFFFFFFF0)
                       .Finish(),
                   61);
  ASSERT_TRUE(p.ok);
  EXPECT_LT(p.info.size, 1024u);
  EXPECT_EQ(p.info.residentData.size(), p.info.size);
}

TEST(NtfsRecord, HostileAttributeChainsEndSafely) {
  auto bytes = MftRecordBuilder(62, 1).FileName(5, u"x", 1).Finish();
  // An attribute whose length points far past the record.
  auto huge = bytes;
  // Offset 4 of an attribute is its length field, so the first attribute now claims 0xFFFFFFFF
  // bytes.
  std::memset(huge.data() + 0x38 + 4, 0xFF, 4);
  EXPECT_TRUE(Parse(huge, 62).ok);
  // First attribute offset beyond the record.
  auto beyond = bytes;
  // Bytes 20 and 21 now give 0xFFF0, far beyond the 1024-byte record, so no attribute is reached
  // and no name is found.
  beyond[20] = 0xF0;
  beyond[21] = 0xFF;
  Parsed p = Parse(beyond, 62);
  EXPECT_TRUE(p.ok);
  EXPECT_FALSE(p.info.hasFileName);
  // A name length larger than the attribute holds.
  auto longName = MftRecordBuilder(63, 1).FileName(5, u"ab", 1).Finish();
  MountContext context;
  DeviceHandle handle;
  MftRecordInfo info;
  // The name-length byte of the $FILE_NAME at 0x38 (content offset 24, field 64).
  longName[0x38 + 24 + 64] = 0xFF;
  ASSERT_TRUE(ParseMftRecord(context, handle, longName.data(), 1024, info, 63, MftParseMode::TopLevel));
  EXPECT_LE(info.name.size(), 255u);
}

}  // namespace
}  // namespace tessaly
