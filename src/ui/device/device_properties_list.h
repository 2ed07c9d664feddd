// The device properties list (the "属性" page of the device tab): property
// names and values of the device or partition selected in the device tree.
#pragma once

#include "ui/controls/tree_list_ctrl.h"

namespace tessaly::ui {

// With two columns, each takes half the width on every resize.
class CDevicePropertiesList : public CTessalyCtrlCtrl {
  Q_OBJECT
 public:
  using CTessalyCtrlCtrl::CTessalyCtrlCtrl;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// The properties list before any selection.
void FillDefaultProperties(CTessalyCtrlCtrl* list);
void SetupPropertiesList(CTessalyCtrlCtrl* list);

}  // namespace tessaly::ui
