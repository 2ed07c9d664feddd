// A handle to one node of a mounted volume, whatever tree holds it: the
// cluster-keyed tree (FAT32, FAT16, exFAT), the record-keyed tree (NTFS) or
// the carved-files tree. A small value: copy it, compare it, hash it, keep it
// as item data in a view. It stays valid while the volume keeps its tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/fs/file_tree.h"
#include "engine/fs/fs_table.h"
#include "engine/text/date_text.h"

namespace tessaly {

enum class NodeTime : uint8_t { Created, Modified, Accessed };

class NodeRef {
 public:
  NodeRef() = default;
  NodeRef(const ClusterNode* node) : form_(node ? TreeForm::Cluster : TreeForm::None) { ptr_.cluster = node; }
  NodeRef(const RecordNode* node) : form_(node ? TreeForm::Record : TreeForm::None) { ptr_.record = node; }
  NodeRef(const CarvedNode* node) : form_(node ? TreeForm::Carved : TreeForm::None) { ptr_.carved = node; }

  bool IsNull() const { return form_ == TreeForm::None; }
  explicit operator bool() const { return !IsNull(); }
  TreeForm Form() const { return form_; }

  // The typed node, or none when the handle is of another form.
  const ClusterNode* Cluster() const { return form_ == TreeForm::Cluster ? ptr_.cluster : nullptr; }
  const RecordNode* Record() const { return form_ == TreeForm::Record ? ptr_.record : nullptr; }
  const CarvedNode* Carved() const { return form_ == TreeForm::Carved ? ptr_.carved : nullptr; }

  // The facts a row shows. A null handle answers with empty values.
  const std::u16string& Name() const;
  uint8_t Kind() const;  // NodeKind
  // The 8.3 name of a FAT entry listed under its long name (upper case, "?"
  // for a deleted mark); empty for every other node.
  std::u16string ShortName() const;
  bool IsDirectory() const { return IsDirectoryKind(Kind()); }
  bool IsDeleted() const { return Kind() == DeletedFile || Kind() == DeletedDirectory; }
  uint64_t Size() const;
  uint32_t FilterMark() const;
  size_t ChildCount() const;
  NodeRef Child(size_t index) const;  // null for an index past the end or a missing child

  friend bool operator==(const NodeRef& a, const NodeRef& b) { return a.form_ == b.form_ && a.Address() == b.Address(); }
  friend bool operator!=(const NodeRef& a, const NodeRef& b) { return !(a == b); }
  size_t Hash() const { return std::hash<const void*>()(Address()) ^ static_cast<size_t>(form_); }

 private:
  const void* Address() const;

  union {
    const ClusterNode* cluster;
    const RecordNode* record;
    const CarvedNode* carved;
  } ptr_{nullptr};
  TreeForm form_ = TreeForm::None;
};

struct NodeRefHash {
  size_t operator()(const NodeRef& node) const { return node.Hash(); }
};

// The time text the file list shows in that column ("" where it shows none):
// FAT and exFAT entries have a creation and a modification time, NTFS records
// all three, carved files none.
// NTFS times, and exFAT times that carry their UTC offset, are shown in the
// zone SetTimesShownInUtc chose (the machine's local zone by default); FAT
// times as stored.
std::string NodeTimeText(NodeRef node, NodeTime which);
// The same time in ISO 8601, with its UTC offset where it has one.
std::string NodeTimeIso(NodeRef node, NodeTime which);
std::optional<ZonedTime> NodeZonedTime(NodeRef node, NodeTime which);
// False when the entry has no such time or it was never set (a zero date, a
// zero FILETIME), as for the made-up top folders.
bool NodeTimeIsSet(NodeRef node, NodeTime which);

// The kind of a node as a stable English word: "File", "DeletedFile",
// "Directory", "DeletedDirectory", "OtherRecord".
const char* NodeKindName(uint8_t kind);

}  // namespace tessaly
