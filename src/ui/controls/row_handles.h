// The engine handles that rows carry as item data (QVariant): a node of the
// mounted volume. A row is looked up by its handle, never by matching its
// texts or by an address written as text. (Device tree rows carry keys of
// their own table, ui/device/device_row_table.h.)
#pragma once

#include <QMetaType>

#include "engine/fs/node_ref.h"

Q_DECLARE_METATYPE(tessaly::NodeRef)
