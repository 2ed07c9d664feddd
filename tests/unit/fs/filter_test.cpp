// The file-list filter: which nodes a pass marks as shown, for cluster trees
// (FAT/exFAT packed dates) and record trees (NTFS FILETIMEs shown at UTC+8).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/fs/filter.h"
#include "engine/text/date_text.h"
#include "engine/text/text_convert.h"

namespace tessaly {
namespace {

// Runs filter passes over small hand-linked trees and compares the paths left showing with
// expected sets. Nodes carry the generation number of the pass that marked them, so the same tree
// serves several passes as long as each uses a new number. Shown collects the marked paths from
// both top folders, for either tree form. The last test checks the conversion of typed dates and
// sizes into bounds. Packed builds FAT dates with the year from 1980 in the top bits, so later
// dates compare greater: 2023-06-01 is 43 << 9 | 6 << 5 | 1, or 22209.
constexpr uint16_t Packed(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// Paths below (and including) the top folders whose mark equals the generation.
template <typename Tree>
std::set<std::string> Shown(const Tree& tree, uint32_t gen) {
  using Node = typename Tree::Map::mapped_type;
  std::set<std::string> out;
  // Both top folders must be set, because the loop reads each without a null check.
  std::vector<std::pair<std::string, const Node*>> pending{{"Root", tree.Root()}, {"Extra", tree.ExtraFound()}};
  while (!pending.empty()) {
    // This copies the pair, so path and node outlive the pop_back that follows.
    auto [path, node] = pending.back();
    pending.pop_back();
    // An unmarked folder hides its whole subtree, even marked children. A pass that marks a file
    // but forgets a folder above it therefore fails the comparison.
    if (node->filterMark != gen) continue;
    out.insert(path);
    for (const Node* child : node->children) pending.push_back({path + "/" + WideToUtf8(child->name), child});
  }
  return out;
}

class ClusterFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClusterNode& root = Add(nullptr, u"Root", Directory, 0, kDay1);
    ClusterNode& extra = Add(nullptr, u"Extra Found Files", Directory, 0, 0);
    // The tree is linked by hand and never goes through the finishing pass, so the top folders
    // have to be named here.
    tree_.SetTopFolders(&root, &extra);
    ClusterNode& docs = Add(&root, u"docs", Directory, 0, kDay1);
    Add(&docs, u"report.JPG", File, 1024, kDay1);
    Add(&docs, u"notes.txt", File, 10, kDay2);
    Add(&root, u"old.jpg", DeletedFile, 2048, kDay2);
    ClusterNode& gone = Add(&root, u"gone", DeletedDirectory, 0, kDay2);
    Add(&gone, u"x.jpg", DeletedFile, 5, kDay2);
    Add(&root, u"jpg", File, 1, kDay2);
    // This size and the 1023 of orphan.jpg lie one byte either side of 1024, so the 1 KB case
    // tests both bounds.
    Add(&root, u"annual report.doc", File, 1025, kDay2);
    ClusterNode& lost = Add(&extra, u"ChildDir5", Directory, 0, 0);
    Add(&lost, u"orphan.jpg", File, 1023, kDay2);
  }

  // Stores the node, then links it under its parent; a null parent is for the top folders. SetUp
  // keeps using returned references after further inserts, so the tree must not move its stored
  // nodes.
  ClusterNode& Add(ClusterNode* parent, std::u16string name, uint8_t kind, uint64_t size, uint16_t date) {
    ClusterNode node;
    node.flags = kind;
    node.name = std::move(name);
    node.size = size;
    node.modifyDate = date;
    // Counting up gives each node a key of its own, starting with 11 for the Root.
    node.firstCluster = ++cluster_;
    ClusterNode& stored = tree_.Insert(node.firstCluster, std::move(node));
    if (parent) AppendChild(*parent, stored);
    return stored;
  }

  static constexpr uint16_t kDay1 = Packed(2023, 6, 1);
  static constexpr uint16_t kDay2 = Packed(2023, 6, 2);
  ClusterTree tree_;
  uint32_t cluster_ = 10;
};

TEST_F(ClusterFilterTest, MarksWhatPassesAndTheFoldersAboveIt) {
  struct Case {
    const char* what;
    FilterSettings settings;
    std::set<std::string> shown;
  };
  // Starts from the default settings, which show everything, so each case differs only in what its
  // lambda changes.
  auto with = [](auto change) {
    FilterSettings s;
    change(s);
    return s;
  };
  uint64_t day1 = 0, day1End = 0;
  ASSERT_TRUE(DateBoundFromText("2023-06-01", false, false, &day1));
  // The third argument asks for the end of the day instead of its start. The month and day are
  // typed without leading zeros here to show that both forms are read.
  ASSERT_TRUE(DateBoundFromText("2023-6-1", false, true, &day1End));
  const Case cases[] = {
      {"everything",
       {},
       {"Root", "Root/docs", "Root/docs/report.JPG", "Root/docs/notes.txt", "Root/old.jpg", "Root/gone",
        "Root/gone/x.jpg", "Root/jpg", "Root/annual report.doc", "Extra", "Extra/ChildDir5",
        "Extra/ChildDir5/orphan.jpg"}},
      {"deleted only: deleted entries and the folders leading to them",
       with([](FilterSettings& s) { s.settingsByte &= ~kShowNormalBit; }),
       {"Root", "Root/old.jpg", "Root/gone", "Root/gone/x.jpg"}},
      {"normal only", with([](FilterSettings& s) { s.settingsByte &= ~kShowDeletedBit; }),
       {"Root", "Root/docs", "Root/docs/report.JPG", "Root/docs/notes.txt", "Root/jpg", "Root/annual report.doc",
        "Extra", "Extra/ChildDir5", "Extra/ChildDir5/orphan.jpg"}},
      {"extension JPG; a name without a dot fails",
       with([](FilterSettings& s) {
         // Case is ignored, so "JPG" also keeps old.jpg and x.jpg. The docs folder has no
         // extension and shows only because of report.JPG inside it.
         s.nameMode = NameExtension;
         s.pattern = u"JPG";
       }),
       {"Root", "Root/docs", "Root/docs/report.JPG", "Root/old.jpg", "Root/gone", "Root/gone/x.jpg", "Extra",
        "Extra/ChildDir5", "Extra/ChildDir5/orphan.jpg"}},
      {"extensions as users type them: *.txt, .txt and a list",
       with([](FilterSettings& s) {
         s.nameMode = NameExtension;
         // The star, the dots and the blank after the semicolon must all be dropped, leaving the
         // extensions txt and DOC.
         s.pattern = u"*.txt; .DOC";
       }),
       {"Root", "Root/docs", "Root/docs/notes.txt", "Root/annual report.doc"}},
      {"extension list txt;jpg",
       with([](FilterSettings& s) {
         s.nameMode = NameExtension;
         s.pattern = u"txt;jpg";
       }),
       {"Root", "Root/docs", "Root/docs/report.JPG", "Root/docs/notes.txt", "Root/old.jpg", "Root/gone",
        "Root/gone/x.jpg", "Extra", "Extra/ChildDir5", "Extra/ChildDir5/orphan.jpg"}},
      {"exact name ignoring case",
       with([](FilterSettings& s) {
         s.nameMode = NameExact;
         s.pattern = u"NOTES.TXT";
       }),
       {"Root", "Root/docs", "Root/docs/notes.txt"}},
      {"part of name",
       with([](FilterSettings& s) {
         s.nameMode = NameContains;
         // Matches at the start of "report.JPG" and in the middle of "annual report.doc", whatever
         // the case.
         s.pattern = u"Rep";
       }),
       {"Root", "Root/docs", "Root/docs/report.JPG", "Root/annual report.doc"}},
      {"1 KB to 1 KB: files of 1024 bytes; folders are not size-tested",
       with([](FilterSettings& s) { s.sizeMin = s.sizeMax = SizeBound(1, 1); }),
       {"Root", "Root/docs", "Root/docs/report.JPG", "Root/gone", "Extra", "Extra/ChildDir5"}},
      {"one day: from and to the same day keep that day",
       with([&](FilterSettings& s) {
         // The folder gone and its file are dated a day later and drop out. The Extra folders have
         // date 0 and hold nothing from that day, so they go too.
         s.dateMin = day1;
         s.dateMax = day1End;
       }),
       {"Root", "Root/docs", "Root/docs/report.JPG"}},
  };
  int32_t gen = 0;
  for (const Case& c : cases) {
    // Each pass runs over the marks of the previous one.
    FilterSettings s = c.settings;
    // The number must differ from those of earlier passes: a mark left over from pass 1 does not
    // equal 2, so it reads as hidden.
    s.generation = ++gen;
    MarkClusterTree(tree_, s);
    EXPECT_EQ(Shown(tree_, static_cast<uint32_t>(gen)), c.shown) << c.what;
  }
}

TEST(RecordFilterTest, NtfsDayBoundsFollowTheDisplayZone) {
  // FILETIME of a moment given in UTC+8, as the list shows it.
  auto shownAt = [](int y, unsigned m, unsigned d, int hour, int minute) {
    // Subtracting the zone turns the displayed time into UTC: 00:30 on May 2 becomes 16:30 on May
    // 1. The sum stays signed until then, and the factor turns seconds into 100-nanosecond ticks.
    const int64_t seconds = DaysFromCivil(y, m, d) * 86400 + hour * 3600 + minute * 60 - kDisplayZoneSeconds;
    return static_cast<uint64_t>(seconds) * 10000000;
  };
  RecordTree tree;
  RecordNode rootNode;
  rootNode.flags = Directory;
  rootNode.name = u"Root";
  rootNode.recordNumber = 5;
  RecordNode& root = tree.Insert(0, rootNode);
  RecordNode extraNode;
  extraNode.flags = Directory;
  extraNode.name = u"Extra Found Files";
  RecordNode& extra = tree.Insert(0, extraNode);
  tree.SetTopFolders(&root, &extra);
  // Record trees are keyed by the parent's record number, so the parent must have its final number
  // before anything is added to it.
  auto add = [&](RecordNode& parent, std::u16string name, uint8_t kind, uint64_t time) -> RecordNode& {
    RecordNode n;
    n.flags = kind;
    n.name = std::move(name);
    n.modifyTime = time;
    n.size = 100;
    RecordNode& stored = tree.Insert(parent.recordNumber, std::move(n));
    AppendChild(parent, stored);
    return stored;
  };
  // Dated the day before the range, so in the first pass this folder shows only through late.txt.
  RecordNode& folder = add(root, u"folder", Directory, shownAt(2024, 4, 30, 12, 0));
  // Must come before late.txt is added, which is then filed under key 40.
  folder.recordNumber = 40;
  add(folder, u"late.txt", File, shownAt(2024, 5, 1, 23, 30));  // 15:30 UTC on May 1
  add(root, u"next.txt", File, shownAt(2024, 5, 2, 0, 30));     // still May 1 in UTC
  // Midnight is exactly the lower bound, so this entry checks that the bound itself is included.
  add(root, u"early.txt", DeletedFile, shownAt(2024, 5, 1, 0, 0));
  add(extra, u"kind five", OtherRecord, shownAt(2024, 5, 1, 12, 0));

  FilterSettings s;
  ASSERT_TRUE(DateBoundFromText("2024-05-01", true, false, &s.dateMin));
  ASSERT_TRUE(DateBoundFromText("2024-05-01", true, true, &s.dateMax));
  EXPECT_EQ(s.dateMin, shownAt(2024, 5, 1, 0, 0));
  // The upper bound is the last tick of the day, one before the next midnight, and is itself part
  // of the range.
  EXPECT_EQ(s.dateMax, shownAt(2024, 5, 2, 0, 0) - 1);
  s.generation = 3;
  MarkRecordTree(tree, s);
  EXPECT_EQ(Shown(tree, 3), (std::set<std::string>{"Root", "Root/folder", "Root/folder/late.txt", "Root/early.txt",
                                                   "Extra", "Extra/kind five"}));

  // A folder passes on date and name alone.
  s.dateMin = shownAt(2024, 4, 30, 0, 0);
  s.dateMax = shownAt(2024, 4, 30, 23, 59);
  s.generation = 4;
  MarkRecordTree(tree, s);
  // The folder's own date now passes while late.txt does not, so it shows with nothing visible
  // inside. Root shows as the folder above it, and Extra drops out.
  EXPECT_EQ(Shown(tree, 4), (std::set<std::string>{"Root", "Root/folder"}));
}

TEST(FilterBoundsTest, TextsAndUnits) {
  // A nonzero start value reveals any write to the result by a call that fails.
  uint64_t bound = 77;
  for (const char* bad : {"2024", "2024-05", "2024-13-01", "2024-05-00", "x-05-01", ""})
    EXPECT_FALSE(DateBoundFromText(bad, false, false, &bound)) << bad;
  EXPECT_EQ(bound, 77u);  // left as it was
  ASSERT_TRUE(DateBoundFromText("1970-01-01", false, false, &bound));
  EXPECT_EQ(bound, 0u);  // before the FAT epoch: from the start
  ASSERT_TRUE(DateBoundFromText("1601-01-01", true, false, &bound));
  // The true value would be eight hours below zero, which an unsigned bound cannot hold, so it is
  // clamped instead of wrapping to a huge number.
  EXPECT_EQ(bound, 0u);  // midnight in UTC+8 lies before the FILETIME epoch

  EXPECT_EQ(SizeBound(3, 0), 3u);
  // Each unit step multiplies by 1024: unit 0 is bytes, and unit 2 is megabytes, a shift by 20.
  EXPECT_EQ(SizeBound(3, 2), 3u << 20);
  // Only the low 32 bits of the typed number count, so 2^32 + 2 becomes 2 before the shift by 40.
  EXPECT_EQ(SizeBound((uint64_t{1} << 32) + 2, 4), uint64_t{2} << 40);  // TB: low 32 bits
}

}  // namespace
}  // namespace tessaly
