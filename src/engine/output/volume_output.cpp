/*
 * Lets callers work with untyped node handles by passing each call to the overload for the tree
 * that holds the node. Counting picks the form from the volume, while saving and reading ask the
 * handle itself for each typed pointer in turn. Counting and saving both take the filter mark from
 * Generation(volume) at the time of the call, so a count matches a later save only if the mark has
 * not changed in between.
 */
#include "engine/output/volume_output.h"

#include "engine/output/output_target.h"

#include "engine/device/device_info.h"
#include "engine/output/read_file_data.h"
#include "engine/output/save_node.h"

namespace tessaly {

namespace {

// The chosen handles of one form as typed nodes (handles of another form are
// not in this volume and are left out).
template <typename Node, typename Get>
std::vector<const Node*> Typed(const std::vector<NodeRef>& chosen, Get get) {
  // Keeps the order of the chosen handles, and repeats as well; a handle whose getter gives null
  // is dropped without notice, so the result can be shorter than the input or empty.
  std::vector<const Node*> typed;
  typed.reserve(chosen.size());
  for (const NodeRef& node : chosen)
    if (const Node* n = get(node)) typed.push_back(n);
  return typed;
}

}  // namespace

NodeCount CountNodes(const MountedVolume& volume, const std::vector<NodeRef>& chosen) {
  const uint32_t g = Generation(volume);
  switch (volume.form) {
    case TreeForm::Cluster: return CountNodes(Typed<ClusterNode>(chosen, [](NodeRef n) { return n.Cluster(); }), g);
    case TreeForm::Record: return CountNodes(Typed<RecordNode>(chosen, [](NodeRef n) { return n.Record(); }), g);
    case TreeForm::Carved: return CountNodes(Typed<CarvedNode>(chosen, [](NodeRef n) { return n.Carved(); }), g);
    // A volume with no tree of these three forms counts as nothing, whatever was chosen.
    default: return {};
  }
}

uint64_t TotalBytes(const MountedVolume& volume, const std::vector<NodeRef>& chosen) {
  // Does the full count and keeps only the bytes; a caller that also needs files or folders should
  // call CountNodes once.
  return CountNodes(volume, chosen).bytes;
}

bool TargetOnSourceDevice(const MountedVolume& volume, const std::string& target) {
  const DeviceInfo* device = volume.context.device;
  // Without a device there are no source paths to compare, so the answer is false.
  return device != nullptr && !OutputAllowed(target, SourcePaths(*device));
}

bool SaveNode(MountedVolume& volume, NodeRef node, const std::string& targetFolder, uint8_t options,
              SaveReport& report) {
  const uint32_t g = Generation(volume);
  if (const ClusterNode* c = node.Cluster()) return SaveNode(volume.context, *c, targetFolder, options, g, report);
  if (const RecordNode* r = node.Record()) return SaveNode(volume.context, *r, targetFolder, options, g, report);
  if (const CarvedNode* v = node.Carved()) return SaveNode(volume.context, *v, targetFolder, options, g, report);
  // The handle holds no node of the three forms. Nothing is added to the report here, so the
  // return value is the only sign.
  return false;
}

bool ReadFileData(MountedVolume& volume, NodeRef node, std::vector<uint8_t>* buffer) {
  if (const ClusterNode* c = node.Cluster()) return ReadFileData(volume.context, *c, buffer);
  if (const RecordNode* r = node.Record()) return ReadFileData(volume.context, *r, buffer);
  if (const CarvedNode* v = node.Carved()) return ReadFileData(volume.context, *v, buffer);
  return false;
}

bool WriteFileData(MountedVolume& volume, NodeRef node, uint8_t options, DataSink& sink, std::string* why,
                   bool* readErrors) {
  if (const ClusterNode* c = node.Cluster()) return WriteFileData(volume.context, *c, options, sink, why, readErrors);
  if (const RecordNode* r = node.Record()) return WriteFileData(volume.context, *r, options, sink, why, readErrors);
  if (const CarvedNode* v = node.Carved()) return WriteFileData(volume.context, *v, options, sink, why, readErrors);
  // Only this case sets the reason here; otherwise the typed overload is handed `why`.
  // `readErrors` is left untouched on this path.
  if (why != nullptr) *why = "no such entry";
  return false;
}

}  // namespace tessaly
