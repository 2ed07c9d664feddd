// The naming of split raw images' pieces: the input is a file name. One
// that names a first piece must give itself back as piece 0, and every
// piece name it gives must read back as its own index.
#include <cstdint>
#include <string>

#include "platform/containers/split_raw_naming.h"

using namespace tessaly::platform::containers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  SplitNaming naming;
  if (!FirstSplitPiece(name, &naming)) {
    uint64_t index = 0;
    SplitNaming any{"disk.", 3, false, false, 1};
    (void)SplitPieceIndex(any, name, &index);
    return 0;
  }
  if (SplitPieceName(naming, 0) != name) __builtin_trap();
  for (const uint64_t i : {uint64_t{1}, uint64_t{25}, uint64_t{26}, uint64_t{99}, uint64_t{675}, uint64_t{999999},
                           UINT64_MAX}) {
    const std::string piece = SplitPieceName(naming, i);
    if (piece.empty()) continue;
    uint64_t back = 0;
    if (!SplitPieceIndex(naming, piece, &back) || back != i) __builtin_trap();
  }
  return 0;
}
