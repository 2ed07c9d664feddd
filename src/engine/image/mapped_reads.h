// The engine's own maps of container formats, handed to the platform's
// library readers so that plain chunks and clusters are read straight from
// the files (see platform::MappedReads).
#pragma once

#include <memory>

#include "platform/platform_containers.h"

namespace tessaly::image {

// An EWF set's chunk tables (EwfChunkMap), a chunk decoder per reader.
std::unique_ptr<platform::MappedReads> MakeEwfMappedReads(const platform::MappedLayout& layout);

// A QCOW2/3 file's cluster map (QcowClusterMap), for one reader.
std::unique_ptr<platform::MappedReads> MakeQcowMappedReads(const platform::MappedLayout& layout);

}  // namespace tessaly::image
