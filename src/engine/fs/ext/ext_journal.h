// The jbd2 journal of ext3 and ext4 volumes, read for older copies of
// metadata blocks: Linux clears a deleted file's block map or extent tree in
// its inode, while copies of the inode table block from before the deletion
// often remain in the journal. Nothing is replayed; the copies are only read.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/fs/ext/ext_volume.h"

namespace tessaly {

class ExtJournal {
 public:
  // Walks every block of the journal kept in inode `journalInode`, noting
  // which volume block each logged copy stands for. Problems are logged;
  // what was read before them is kept.
  void Read(ExtVolume& volume, uint32_t journalInode);
  bool Empty() const { return copies_.empty(); }

  struct Copy {
    uint32_t sequence = 0;  // the transaction's
    uint64_t offset = 0;    // volume offset of the copy inside the journal
  };
  // The copies of volume block `block`, oldest transaction first.
  const std::vector<Copy>* CopiesOf(uint64_t block) const;
  size_t BlockCount() const { return copies_.size(); }

  // Volume offset of the newest copy of inode `number` in which it was in
  // use and held data; 0 when the journal has none.
  uint64_t NewestLiveInode(ExtVolume& volume, uint32_t number) const;
  // Every inode that is deleted now and has such a copy: number -> offset of
  // the newest copy.
  std::map<uint32_t, uint64_t> DeletedInodeCopies(ExtVolume& volume) const;

 private:
  std::map<uint64_t, std::vector<Copy>> copies_;
};

// Parses one journal descriptor block: the volume blocks the following
// journal blocks are copies of, in order. `tagBytes` and `csum` follow the
// journal's features.
std::vector<uint64_t> ParseJournalDescriptor(ByteView block, size_t tagBytes, bool v3, bool hasTail);

}  // namespace tessaly
