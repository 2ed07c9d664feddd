// Directory blocks of ext volumes: the live entries along their record
// lengths, and the deleted names that remain in the slack behind them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fs/ext/ext_volume.h"

namespace tessaly {

// Directory entry file types.
enum ExtFileType : uint8_t { ExtTypeUnknown = 0, ExtTypeFile = 1, ExtTypeDirectory = 2, ExtTypeSymlink = 7 };

struct ExtDirEntry {
  uint32_t inode = 0;
  uint8_t fileType = 0;  // 0 where the volume does not store it
  std::string name;      // the name's bytes as stored
  bool deleted = false;  // found in slack, or with its inode field cleared
  bool fromJournal = false;  // read from an older copy of the block in the journal
};

// Parses one directory block. Live entries follow the record lengths; with
// `slack`, names of deleted entries between and after them are collected
// too. False when a record length is damaged (*problem says where); the
// entries before it are kept.
bool ParseExtDirBlock(ByteView block, const ExtSuper& super, bool slack, std::vector<ExtDirEntry>& entries,
                      std::string* problem);

// True for the interior blocks of a hashed directory: one empty entry over
// the whole block, its slack holding the hash index, not names.
bool IsExtHashIndexBlock(ByteView block, const ExtSuper& super);

// An entry name's bytes as the tree keeps names: UTF-8 decoded, each byte
// that is not part of valid UTF-8 kept as the lone surrogate U+DC00 + byte,
// so nothing of the name is lost.
std::u16string ExtNameToWide(std::string_view bytes);

}  // namespace tessaly
