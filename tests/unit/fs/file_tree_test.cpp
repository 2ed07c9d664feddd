// The finishing passes of both tree forms on hand-built trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fs/file_tree.h"
#include "engine/text/text_convert.h"

namespace tessaly {
namespace {

template <typename Node>
std::vector<std::string> Names(const Node& dir) {
  std::vector<std::string> out;
  for (const Node* child : dir.children) out.push_back(WideToUtf8(child->name));
  return out;
}

ClusterNode Cluster(const char16_t* name, uint8_t kind, uint32_t first, uint32_t parent, uint32_t link = 0) {
  ClusterNode n;
  n.name = name;
  n.flags = kind;
  n.firstCluster = first;
  n.parentCluster = parent;
  n.linkMark = link;
  return n;
}

RecordNode Record(const char16_t* name, uint8_t kind, uint64_t number, uint8_t linked = 0) {
  RecordNode n;
  n.name = name;
  n.flags = kind;
  n.recordNumber = number;
  n.linked = linked;
  return n;
}

TEST(FinishClusterTree, EmptyVolumeGetsOneRootAndAnEmptyExtraFolder) {
  MountContext context;
  FinishClusterTree(context, 7, nullptr);
  ClusterTree& tree = context.clusterTree;
  ASSERT_NE(tree.Root(), nullptr);
  ASSERT_NE(tree.ExtraFound(), nullptr);
  EXPECT_EQ(tree.Root()->name, u"Root");
  EXPECT_EQ(tree.Root()->firstCluster, 7u);
  EXPECT_EQ(tree.Root()->parentCluster, 7u);
  EXPECT_EQ(tree.Find(7), tree.Root());
  EXPECT_TRUE(tree.Root()->children.empty());
  EXPECT_EQ(tree.ExtraFound()->name, u"Extra Found Files");
  EXPECT_TRUE(tree.ExtraFound()->children.empty());
  EXPECT_EQ(tree.Size(), 2u);
}

TEST(FinishClusterTree, PlacesEntriesUnderParentsRootOrGeneratedFolders) {
  MountContext context;
  ClusterTree& tree = context.clusterTree;
  // A root whose cluster is not 2 and whose own parent is itself.
  ClusterNode& root = tree.Insert(5, Cluster(u"#Root-0", Directory, 5, 5));
  tree.Insert(9, Cluster(u"top.txt", File, 9, 5));
  ClusterNode& dir = tree.Insert(40, Cluster(u"docs", Directory, 40, 5));
  tree.Insert(41, Cluster(u"in-docs.txt", File, 41, 40));
  tree.Insert(50, Cluster(u"orphan-a", File, 50, 1234));
  tree.Insert(51, Cluster(u"orphan-b", DeletedFile, 51, 1234));
  tree.Insert(60, Cluster(u"no-parent", File, 60, 0));
  tree.Insert(70, Cluster(u"under-a-file", File, 70, 9));
  FinishClusterTree(context, 5, &root);

  EXPECT_EQ(tree.Root(), &root);
  EXPECT_EQ(root.name, u"Root");
  EXPECT_EQ(Names(root), (std::vector<std::string>{"top.txt", "docs"}));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"in-docs.txt"}));
  // Each orphan of the missing cluster 1234 gets a folder of its own.
  const ClusterNode& extra = *tree.ExtraFound();
  EXPECT_EQ(Names(extra), (std::vector<std::string>{"ChildDir1234", "ChildDir1234", "no-parent", "under-a-file"}));
  EXPECT_EQ(Names(*extra.children[0]), (std::vector<std::string>{"orphan-a"}));
  EXPECT_EQ(Names(*extra.children[1]), (std::vector<std::string>{"orphan-b"}));
  EXPECT_EQ(extra.children[0]->firstCluster, 1234u);
  EXPECT_EQ(extra.children[0]->parentCluster, 0u);
  EXPECT_EQ(tree.EqualRange(1234).first->second.name, u"ChildDir1234");
  // Every node but the Root ends up linked exactly once.
  size_t roots = 0;
  for (auto& [key, node] : tree.Nodes()) {
    if (node.name == u"Root") ++roots;
    if (&node != &root && &node != &extra) {
      EXPECT_EQ(node.linkMark, 2u) << WideToUtf8(node.name);
    }
  }
  EXPECT_EQ(roots, 1u);
}

TEST(FinishClusterTree, EmptyNamesAreNumberedInKeyOrderWithOneCounter) {
  MountContext context;
  ClusterTree& tree = context.clusterTree;
  ClusterNode& root = tree.Insert(2, Cluster(u"", Directory, 2, 2));
  tree.Insert(30, Cluster(u"", File, 30, 2, 2));
  tree.Insert(10, Cluster(u"", Directory, 10, 2, 2));
  tree.Insert(20, Cluster(u"", DeletedFile, 20, 2, 2));
  // A file that starts at cluster 2 shares the root's key and keeps its name.
  tree.Insert(2, Cluster(u"AT2.TXT", File, 2, 2, 2));
  FinishClusterTree(context, 2, &root);
  EXPECT_EQ(tree.Find(10)->name, u"ChildDir0");
  EXPECT_EQ(tree.Find(20)->name, u"file1.ts");
  EXPECT_EQ(tree.Find(30)->name, u"file2.ts");
  EXPECT_EQ(tree.EqualRange(2).first->second.name, u"Root");
  EXPECT_EQ(std::next(tree.EqualRange(2).first)->second.name, u"AT2.TXT");
}

TEST(FinishClusterTree, RefusesLinksThatCloseACycle) {
  MountContext context;
  ClusterTree& tree = context.clusterTree;
  // Two found directories that name each other as parent, one that names
  // itself, and a deeper pair where the child already holds its would-be parent.
  ClusterNode& a = tree.Insert(10, Cluster(u"A", Directory, 10, 20));
  ClusterNode& b = tree.Insert(20, Cluster(u"B", Directory, 20, 10));
  ClusterNode& self = tree.Insert(30, Cluster(u"Self", Directory, 30, 30));
  ClusterNode& outer = tree.Insert(40, Cluster(u"Outer", Directory, 40, 52));
  ClusterNode& mid = tree.Insert(51, Cluster(u"Mid", Directory, 51, 40, 2));
  ClusterNode& inner = tree.Insert(52, Cluster(u"Inner", Directory, 52, 51, 2));
  AppendChild(outer, mid);
  AppendChild(mid, inner);
  FinishClusterTree(context, 2, nullptr);

  EXPECT_EQ(Names(b), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(a.children.empty());
  EXPECT_TRUE(self.children.empty());
  EXPECT_EQ(Names(inner), (std::vector<std::string>{}));
  EXPECT_EQ(Names(*tree.ExtraFound()), (std::vector<std::string>{"B", "Self", "Outer"}));
  EXPECT_FALSE(IsInSubtree(a, b));
  EXPECT_TRUE(IsInSubtree(b, a));
  EXPECT_TRUE(IsInSubtree(outer, inner));
}

TEST(FinishClusterTree, DeepChainOfFoundDirectoriesFinishesQuickly) {
  // Found directories chained through their parent clusters, each parent at
  // a higher key: every link hangs an ever deeper subtree below its parent,
  // and the last link (top of the chain naming the bottom) closes a cycle
  // 100,000 levels deep, which must be seen and refused.
  MountContext context;
  ClusterTree& tree = context.clusterTree;
  constexpr uint32_t kDepth = 100000;
  for (uint32_t i = 0; i + 1 < kDepth; ++i) tree.Insert(1000 + i, Cluster(u"d", Directory, 1000 + i, 1000 + i + 1));
  tree.Insert(1000 + kDepth - 1, Cluster(u"top", Directory, 1000 + kDepth - 1, 1000));
  FinishClusterTree(context, 2, nullptr);
  const ClusterNode& extra = *tree.ExtraFound();
  ASSERT_EQ(extra.children.size(), 1u);
  EXPECT_EQ(extra.children[0]->name, u"top");
}

TEST(FinishRecordTree, LinksByRecordNumberAndFoldsOrphansPerMissingParent) {
  MountContext context;
  RecordTree& tree = context.recordTree;
  RecordNode& root = tree.Insert(0, Record(u"Root", Directory, 5, 1));
  RecordNode& docs = tree.Insert(5, Record(u"docs", Directory, 40));
  tree.Insert(5, Record(u"top.txt", File, 41));
  tree.Insert(40, Record(u"in-docs.txt", DeletedFile, 42));
  tree.Insert(1234, Record(u"orphan-a", File, 50));
  tree.Insert(1234, Record(u"orphan-b", DeletedFile, 51));
  tree.Insert(41, Record(u"child-of-a-file", File, 60));
  FinishRecordTree(context, &root);

  EXPECT_EQ(tree.Root(), &root);
  EXPECT_EQ(Names(root), (std::vector<std::string>{"docs", "top.txt"}));
  EXPECT_EQ(Names(docs), (std::vector<std::string>{"in-docs.txt"}));
  const RecordNode& extra = *tree.ExtraFound();
  EXPECT_EQ(extra.recordNumber, 4u);
  EXPECT_EQ(Names(extra), (std::vector<std::string>{"$Fold41", "$Fold1234"}));
  EXPECT_EQ(Names(*extra.children[1]), (std::vector<std::string>{"orphan-a", "orphan-b"}));
  EXPECT_EQ(extra.children[1]->recordNumber, 1234u);
  EXPECT_EQ(extra.children[1]->recordOffset, 0u);
  // The "$Fold" folders live under key 4; under key 0 only the two top folders.
  EXPECT_EQ(Names(*extra.children[0]), (std::vector<std::string>{"child-of-a-file"}));
  auto [begin, end] = tree.EqualRange(0);
  std::vector<std::string> atZero;
  for (auto it = begin; it != end; ++it) atZero.push_back(WideToUtf8(it->second.name));
  EXPECT_EQ(atZero, (std::vector<std::string>{"Root", "Extra Found Files"}));
  EXPECT_EQ(tree.EqualRange(4).first->second.name, u"$Fold41");
  for (auto& [key, node] : tree.Nodes()) EXPECT_EQ(node.linked, 1) << WideToUtf8(node.name);
}

TEST(FinishRecordTree, RefusesCyclesAndSelfParents) {
  MountContext context;
  RecordTree& tree = context.recordTree;
  RecordNode& root = tree.Insert(0, Record(u"Root", Directory, 5, 1));
  // Directory 30 says its parent is 31 and 31 says 30; 77 names itself.
  RecordNode& a = tree.Insert(31, Record(u"A", Directory, 30));
  RecordNode& b = tree.Insert(30, Record(u"B", Directory, 31));
  RecordNode& self = tree.Insert(77, Record(u"Self", Directory, 77));
  FinishRecordTree(context, &root);
  // B (key 30) is visited first and takes A; A may not then take B, which
  // stays an orphan of the record it names.
  EXPECT_EQ(Names(b), (std::vector<std::string>{"A"}));
  EXPECT_EQ(Names(a), (std::vector<std::string>{}));
  EXPECT_TRUE(self.children.empty());
  EXPECT_EQ(Names(*tree.ExtraFound()), (std::vector<std::string>{"$Fold30", "$Fold77"}));
  EXPECT_EQ(Names(*tree.ExtraFound()->children[0]), (std::vector<std::string>{"B"}));
}

}  // namespace
}  // namespace tessaly
