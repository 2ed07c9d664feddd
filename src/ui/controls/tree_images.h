// The fourteen 16x16 images of the trees: 0 folder, 12 deleted folder,
// 13 device; the rest are file-kind images used by later views.
#pragma once

#include <QIcon>

#include <vector>

namespace tessaly::ui {

constexpr int kImageFolder = 0;
constexpr int kImageDeletedFolder = 12;
constexpr int kImageDevice = 13;

std::vector<QIcon> TreeImages();

}  // namespace tessaly::ui
