/*
 * Answers questions about a node without the caller knowing which of the three trees holds it. The
 * handle's form selects the one typed pointer that may be followed, and a null handle gets an
 * empty value instead. Times take a second path: the raw fields become an optional zoned time,
 * which the two text functions then format.
 */
#include "engine/fs/node_ref.h"

#include "engine/fs/fat_names.h"
#include "engine/text/date_text.h"

namespace tessaly {

namespace {
// Name() returns a reference, so a null handle needs a string that outlives the call.
const std::u16string kNoName;

// Calls `f` with the typed node; `none` when the handle is null.
template <typename F, typename R>
R Visit(TreeForm form, const ClusterNode* c, const RecordNode* r, const CarvedNode* v, F f, R none) {
  // Only the pointer that matches the form is dereferenced. The result type comes from `none`, and
  // what `f` returns is converted to it.
  switch (form) {
    case TreeForm::Cluster: return f(*c);
    case TreeForm::Record: return f(*r);
    case TreeForm::Carved: return f(*v);
    default: return none;
  }
}
}  // namespace

// Equality and hashing both rest on this address together with the form, so two handles to one
// node agree.
const void* NodeRef::Address() const {
  switch (form_) {
    case TreeForm::Cluster: return ptr_.cluster;
    case TreeForm::Record: return ptr_.record;
    case TreeForm::Carved: return ptr_.carved;
    default: return nullptr;
  }
}

std::u16string NodeRef::ShortName() const {
  return form_ == TreeForm::Cluster ? fat::ShortNameText(ptr_.cluster->shortName) : std::u16string();
}

// The expression sees the typed node as `n` and is compiled for all three node types, so it may
// use only members they share. A comma outside parentheses would split the macro argument.
#define TESSALY_VISIT(expr, none) \
  Visit(form_, ptr_.cluster, ptr_.record, ptr_.carved, [&](const auto& n) { return expr; }, none)

const std::u16string& NodeRef::Name() const {
  // Written out because Visit returns by value, and a reference to that temporary string would
  // dangle.
  switch (form_) {
    case TreeForm::Cluster: return ptr_.cluster->name;
    case TreeForm::Record: return ptr_.record->name;
    case TreeForm::Carved: return ptr_.carved->name;
    default: return kNoName;
  }
}

uint8_t NodeRef::Kind() const { return TESSALY_VISIT(static_cast<uint8_t>(n.Kind()), uint8_t{NodeEmpty}); }
uint64_t NodeRef::Size() const { return TESSALY_VISIT(static_cast<uint64_t>(n.size), uint64_t{0}); }
uint32_t NodeRef::FilterMark() const { return TESSALY_VISIT(static_cast<uint32_t>(n.filterMark), uint32_t{0}); }
size_t NodeRef::ChildCount() const { return TESSALY_VISIT(n.children.size(), size_t{0}); }

NodeRef NodeRef::Child(size_t index) const {
  // The index is checked before the access, and a null child pointer becomes a null handle through
  // the constructor.
  return TESSALY_VISIT(index < n.children.size() ? NodeRef(n.children[index]) : NodeRef(), NodeRef());
}

#undef TESSALY_VISIT

std::optional<ZonedTime> NodeZonedTime(NodeRef node, NodeTime which) {
  if (const ClusterNode* c = node.Cluster()) {
    // FAT leaves the zone bytes 0, so its times stay as stored.
    switch (which) {
      case NodeTime::Created: return ExfatTime(c->createDate, c->createTime, c->createZone);
      case NodeTime::Modified: return ExfatTime(c->modifyDate, c->modifyTime, c->modifyZone);
      // Cluster nodes have no access time to give, so a request for one ends as empty text.
      default: return std::nullopt;
    }
  }
  if (const RecordNode* r = node.Record()) {
    switch (which) {
      case NodeTime::Created: return ShownFileTime(r->createTime);
      case NodeTime::Modified: return ShownFileTime(r->modifyTime);
      default: return ShownFileTime(r->accessTime);
    }
  }
  return std::nullopt;
}

std::string NodeTimeText(NodeRef node, NodeTime which) {
  const std::optional<ZonedTime> t = NodeZonedTime(node, which);
  return t ? FormatCivil(t->civil) : std::string();
}

std::string NodeTimeIso(NodeRef node, NodeTime which) {
  const std::optional<ZonedTime> t = NodeZonedTime(node, which);
  return t ? FormatIso(*t) : std::string();
}

// Tests the stored fields, not the formatted text. For a cluster node either half is enough: date
// 0 with a nonzero time still counts as set, and only 0 and 0 is unset.
bool NodeTimeIsSet(NodeRef node, NodeTime which) {
  if (const ClusterNode* c = node.Cluster()) {
    switch (which) {
      case NodeTime::Created: return c->createDate != 0 || c->createTime != 0;
      case NodeTime::Modified: return c->modifyDate != 0 || c->modifyTime != 0;
      default: return false;  // FAT and exFAT rows show no access time
    }
  }
  if (const RecordNode* r = node.Record()) {
    switch (which) {
      case NodeTime::Created: return r->createTime != 0;
      case NodeTime::Modified: return r->modifyTime != 0;
      default: return r->accessTime != 0;
    }
  }
  return false;
}

const char* NodeKindName(uint8_t kind) {
  switch (kind) {
    case File: return "File";
    case DeletedFile: return "DeletedFile";
    case Directory: return "Directory";
    case DeletedDirectory: return "DeletedDirectory";
    // Every other value, including the NodeEmpty a null handle reports, gets this word, so the
    // result is never null.
    default: return "OtherRecord";
  }
}

}  // namespace tessaly
