// The engine handles that rows carry as item data (QVariant): a node of the
// mounted volume, a device record, a partition record. A row is looked up by
// its handle, never by matching its texts or by an address written as text.
#pragma once

#include <QMetaType>

#include "engine/device/device_info.h"
#include "engine/fs/node_ref.h"

Q_DECLARE_METATYPE(tessaly::NodeRef)
Q_DECLARE_METATYPE(tessaly::DeviceInfo*)
Q_DECLARE_METATYPE(tessaly::PartitionInfo*)
