// The build without the container libraries (Windows) reads no EWF set, and
// has no libdeflate to decode one with: there is no chunk map to make.
#include "engine/image/mapped_reads.h"

namespace tessaly::image {

std::unique_ptr<platform::MappedReads> MakeEwfMappedReads(const platform::MappedLayout&) { return nullptr; }

}  // namespace tessaly::image
