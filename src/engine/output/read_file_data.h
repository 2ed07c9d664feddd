// A file's bytes for the viewers (capped) and for streaming out whole (`cat`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fs/file_tree.h"
#include "engine/fs/carved_tree.h"
#include "engine/output/data_sink.h"
#include "engine/util/limits.h"

namespace tessaly {

// Viewing holds the whole file in one buffer: at most 500 MiB of it.
constexpr uint64_t kViewLimitBytes = limits::kViewBytes;

// The node's first min(size, 500 MiB) bytes into *buffer. FAT: live files
// through their chain, deleted files contiguous, other kinds zeros. exFAT:
// the chain unless the stream flags mark the data contiguous. Progress
// (range in clusters or 2 MiB pieces, a step per unit) goes to the progress
// window. False (with the open line logged) when the device cannot be opened
// or the file system does not match the node.
bool ReadFileData(MountContext& context, const ClusterNode& node, std::vector<uint8_t>* buffer);
bool ReadFileData(MountContext& context, const RecordNode& node, std::vector<uint8_t>* buffer);
bool ReadFileData(MountContext& context, const CarvedNode& node, std::vector<uint8_t>* buffer);

// Streams exactly the bytes SaveNode would write for the file `node` with
// these options, without a cap, into `sink`. False with *why on failure;
// *readErrors set when some parts could not be read (they are zeros).
bool WriteFileData(MountContext& context, const ClusterNode& node, uint8_t options, DataSink& sink, std::string* why,
                   bool* readErrors = nullptr);
bool WriteFileData(MountContext& context, const RecordNode& node, uint8_t options, DataSink& sink, std::string* why,
                   bool* readErrors = nullptr);
bool WriteFileData(MountContext& context, const CarvedNode& node, uint8_t options, DataSink& sink, std::string* why,
                   bool* readErrors = nullptr);

}  // namespace tessaly
