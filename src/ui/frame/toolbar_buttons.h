// Toolbar 140's buttons all alike: one image size, one button size, so the
// labels of all seventeen sit on one baseline whatever the icon theme gives.
#pragma once

#include <QIcon>
#include <QSize>

class QToolBar;

namespace tessaly::ui {

// The size every toolbar image is drawn at.
constexpr int kToolbarImageSize = 32;
// The least size of a button (its label may ask for more width).
inline constexpr QSize kToolbarButtonSize(55, 48);

// `icon` as one image of exactly kToolbarImageSize square: a smaller image is
// scaled up (themes offer some icons at 16 or 22 pixels only). A null icon
// when there is no image at all.
QIcon ToolbarImage(const QIcon& icon);
// Two copies of `icon`, one behind the other: "several files".
QIcon StackedImage(const QIcon& icon);
// Gives every button of `bar` the same fixed size: the largest any of them
// asks for, and at least kToolbarButtonSize.
void MakeToolButtonsAlike(QToolBar* bar);

}  // namespace tessaly::ui
