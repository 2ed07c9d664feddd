/*
 * Sets up a two-column list of names and values, and fills it with facts about the local computer.
 */
#include "ui/device/device_properties_list.h"

#include <QResizeEvent>
#include <QSysInfo>

namespace tessaly::ui {

void CDevicePropertiesList::resizeEvent(QResizeEvent* event) {
  CTessalyCtrlCtrl::resizeEvent(event);
  if (GetColumnCount() >= 3) return;
  // Rounds down, so two columns never exceed the viewport: 701 pixels give 350 each.
  const int half = viewport()->width() / 2;
  for (int column = 0; column < GetColumnCount(); ++column) SetColumnWidth(column, half);
}

void SetupPropertiesList(CTessalyCtrlCtrl* list) {
  list->SetStyle(kStyleDeviceTree);
  list->setRootIsDecorated(false);
  list->InsertColumn("属性名", 5259588);
  list->InsertColumn("属性值");
  // On a CDevicePropertiesList these widths last until the next resize halves them.
  list->SetColumnWidth(0, 200);
  list->SetColumnWidth(1, 500);
  FillDefaultProperties(list);
}

void FillDefaultProperties(CTessalyCtrlCtrl* list) {
  // Clearing first lets repeated calls restore the defaults without doubling rows.
  list->DeleteAllItems();
  TreeItem row = list->InsertItem("设备类型", kTreeTopLevel);
  list->SetItemText(row, "本地计算机", 1);
  row = list->InsertItem("操作系统", kTreeTopLevel);
  list->SetItemText(row, QSysInfo::prettyProductName(), 1);
}

}  // namespace tessaly::ui
