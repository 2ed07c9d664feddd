// The tree-list control: check propagation, insert positions, navigation,
// colours, images, hidden data columns and a folder of 200,000 rows.
#include <QtTest>

#include "ui/controls/tree_list_ctrl.h"

using namespace tessaly::ui;

// Each slot builds its own tree, so no state passes between slots and their order does not matter.
// Columns go in first, then rows; InsertItem returns the handle by which later calls name a row.
// Results are read back through the control's getters and through Model(), the side a Qt view
// reads, so the two must agree. A failed QCOMPARE or QVERIFY leaves its slot at once, and the
// steps after it do not run.
class TreeListTest : public QObject {
  Q_OBJECT
 private slots:
  void checkPropagatesDownAndUp();
  void checkWalkOnDeepChainStaysIterative();
  void insertPositionsAndNavigation();
  void coloursImagesAndHiddenColumns();
  void largeFolderStaysCheap();
};

void TreeListTest::checkPropagatesDownAndUp() {
  CTessalyCtrlCtrl tree;
  tree.SetStyle(kStyleFileTree);
  tree.InsertColumn("name");
  TreeItem root = tree.InsertItem("root", kTreeTopLevel);
  TreeItem a = tree.InsertItem("a", root);
  TreeItem a1 = tree.InsertItem("a1", a);
  TreeItem a2 = tree.InsertItem("a2", a);
  TreeItem a2x = tree.InsertItem("a2x", a2);
  TreeItem b = tree.InsertItem("b", root);

  // States are 0 unchecked, 1 checked, 2 mixed. Down: a2x takes 1 from a2. Up: a holds a1 = 0 and
  // a2 = 1, so it becomes 2; root, over a = 2 and b = 0, becomes 2 too.
  tree.SetCheck(a2, 1);
  QCOMPARE(tree.GetCheck(a2x), 1);
  QCOMPARE(tree.GetCheck(a), 2);
  QCOMPARE(tree.GetCheck(root), 2);
  // Qt numbers the states differently: PartiallyChecked is 1 and Checked is 2, so the model has to
  // translate, not cast.
  QCOMPARE(tree.Model()->data(tree.Model()->IndexOf(a), Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));

  tree.SetCheck(a1, 1);
  QCOMPARE(tree.GetCheck(a), 1);
  QCOMPARE(tree.GetCheck(root), 2);  // b is still unchecked
  tree.SetCheck(b, 1);
  QCOMPARE(tree.GetCheck(root), 1);

  tree.SetCheck(root, 0);
  for (TreeItem item : {root, a, a1, a2, a2x, b}) QCOMPARE(tree.GetCheck(item), 0);

  // A click from the view on a partly checked row checks the whole subtree.
  tree.SetCheck(a2x, 1);
  QCOMPARE(tree.GetCheck(a), 2);
  // An edit through the model must propagate as SetCheck does: a1 was still 0 here.
  QVERIFY(tree.Model()->setData(tree.Model()->IndexOf(a), Qt::Checked, Qt::CheckStateRole));
  QCOMPARE(tree.GetCheck(a1), 1);
  QCOMPARE(tree.GetCheck(a2x), 1);

  // Without the check-box style there are no check boxes to show.
  CTessalyCtrlCtrl plain;
  plain.SetStyle(kStyleDeviceTree);
  plain.InsertColumn("name");
  TreeItem row = plain.InsertItem("row", kTreeTopLevel);
  // An invalid QVariant means no box at all; Qt::Unchecked would draw an empty one.
  QVERIFY(!plain.Model()->data(plain.Model()->IndexOf(row), Qt::CheckStateRole).isValid());
}

void TreeListTest::checkWalkOnDeepChainStaysIterative() {
  CTessalyCtrlCtrl tree;
  tree.SetStyle(kStyleFileTree);
  tree.InsertColumn("name");
  TreeItem top = tree.InsertItem("top", kTreeTopLevel);
  TreeItem leaf = top;
  // Each row becomes the parent of the next, so a recursive walk would need about 100,000 nested
  // calls and could exhaust the stack.
  for (int depth = 0; depth < 100000; ++depth) leaf = tree.InsertItem("d", leaf);
  tree.SetCheck(top, 1);
  QCOMPARE(tree.GetCheck(leaf), 1);
  tree.SetCheck(leaf, 0);  // every ancestor has this one child: all become unchecked
  QCOMPARE(tree.GetCheck(top), 0);
}

void TreeListTest::insertPositionsAndNavigation() {
  CTessalyCtrlCtrl tree;
  tree.InsertColumn("name");
  TreeItem device = tree.InsertItem("disk", kTreeTopLevel);
  // Walked last to first: front rows come out in list order, appended rows after them.
  tree.InsertItem("p2", device, kInsertFront);
  tree.InsertItem("scan2", device, kInsertLast);
  tree.InsertItem("p1", device, kInsertFront);
  tree.InsertItem("scan1", device, kInsertLast);
  tree.InsertItem("p0", device, kInsertFront);
  QStringList order;
  for (TreeItem row = tree.GetChildItem(device); row; row = tree.GetNextItem(row, kNextSibling))
    order << tree.GetItemText(row, 0);
  // Each front insert goes before all earlier rows, so p2, p1, p0 come out reversed, while scan2
  // and scan1 keep their call order.
  QCOMPARE(order, QStringList({"p0", "p1", "p2", "scan2", "scan1"}));
  // The model's row number follows sibling order, not insertion order: p1 was inserted third but
  // is row 1.
  QCOMPARE(tree.Model()->IndexOf(tree.GetNextSiblingItem(tree.GetChildItem(device))).row(), 1);

  TreeItem p1 = tree.GetNextSiblingItem(tree.GetChildItem(device));
  QCOMPARE(tree.GetParentItem(p1), device);
  QCOMPARE(tree.GetParentItem(device), nullptr);
  tree.InsertItem("child", p1);
  tree.DeleteItem(p1);  // its child goes with it
  // Five rows less p1; "child" was never counted, being p1's own.
  QCOMPARE(tree.GetChildCount(device), 4);
  QCOMPARE(tree.GetItemText(tree.GetNextSiblingItem(tree.GetChildItem(device)), 0), QString("p2"));

  tree.SelectItem(device);
  QCOMPARE(tree.GetSelectedItem(), device);
  TreeItem second = tree.InsertItem("disk2", kTreeTopLevel);
  QCOMPARE(tree.GetRootItem(), device);
  QCOMPARE(tree.GetNextSiblingItem(device), second);
  QCOMPARE(tree.InsertItem("bad parent", 0x1234u), nullptr);
  tree.DeleteAllItems();
  QCOMPARE(tree.GetRootItem(), nullptr);
  // The selection must go with the rows, or it would name a deleted one.
  QCOMPARE(tree.GetSelectedItem(), nullptr);
}

void TreeListTest::coloursImagesAndHiddenColumns() {
  CTessalyCtrlCtrl tree;
  tree.SetStyle(kStyleFileTree);
  // Two entries, though blank, make image index 1 below a valid one.
  tree.SetImageList({QIcon(), QIcon()});
  tree.InsertColumn("目录结构", 5259588);
  tree.InsertColumn("find");
  tree.InsertColumn("label");
  tree.SetColumnWidth(0, 200);
  tree.SetColumnWidth(1, 0);
  tree.SetColumnWidth(2, 0);
  QCOMPARE(tree.GetColumnCount(), 3);
  QVERIFY(!tree.isColumnHidden(0));
  QVERIFY(tree.isColumnHidden(1));
  QCOMPARE(tree.GetColumnWidth(2), 0);
  QCOMPARE(tree.Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("find"));

  TreeItem row = tree.InsertItem("deleted dir", kTreeTopLevel);
  tree.SetItemText(row, "123456789012", 1);  // hidden columns carry data unchanged
  tree.SetItemText(row, "1", 2);
  tree.SetItemTextColor(row, QColor(255, 0, 0));
  tree.SetItemImage(row, 1, 1, 1, 1);
  QCOMPARE(tree.GetItemText(row, 1), QString("123456789012"));
  QCOMPARE(tree.GetItemText(row, 2), QString("1"));
  // A column past the last gives an empty string.
  QCOMPARE(tree.GetItemText(row, 7), QString());
  QCOMPARE(tree.GetItemImage(row), 1);
  // The colour belongs to the row, so hidden columns report it too.
  for (int column = 0; column < 3; ++column) {
    const QVariant colour = tree.Model()->data(tree.Model()->IndexOf(row, column), Qt::ForegroundRole);
    QCOMPARE(colour.value<QColor>(), QColor(255, 0, 0));
  }
  QVERIFY(!tree.Model()->data(tree.Model()->IndexOf(row, 0), Qt::DecorationRole).isNull());
  TreeItem plain = tree.InsertItem("plain", kTreeTopLevel);
  QVERIFY(!tree.Model()->data(tree.Model()->IndexOf(plain), Qt::ForegroundRole).isValid());
  QVERIFY(!tree.Model()->data(tree.Model()->IndexOf(plain), Qt::DecorationRole).isValid());
}

void TreeListTest::largeFolderStaysCheap() {
  CTessalyCtrlCtrl tree;
  tree.SetStyle(kStyleFileTree);
  tree.InsertColumn("name");
  tree.resize(400, 300);
  tree.show();
  TreeItem folder = tree.InsertItem("folder", kTreeTopLevel);
  // A scan of the siblings on each insert would make this loop and the next quadratic.
  for (int i = 0; i < 100000; ++i) tree.InsertItem(QString::number(i), folder, kInsertLast);
  for (int i = 0; i < 100000; ++i) tree.InsertItem(QString::number(i), folder, kInsertFront);
  tree.Expand(folder);
  tree.SetCheck(folder, 1);
  // Lets the shown, expanded view handle its pending events with all rows in place.
  QCoreApplication::processEvents();
  QCOMPARE(tree.GetChildCount(folder), 200000);
  TreeItem first = tree.GetChildItem(folder);
  // The front loop ends with 99999, which therefore stands first, with 99998 next.
  QCOMPARE(tree.GetItemText(first, 0), QString("99999"));
  QCOMPARE(tree.GetItemText(tree.GetNextSiblingItem(first), 0), QString("99998"));
  QCOMPARE(tree.GetCheck(first), 1);
}

// Supplies main() and the application object that must exist before a widget is built.
QTEST_MAIN(TreeListTest)
#include "tree_list_test.moc"
