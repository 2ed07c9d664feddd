// Opening the target file of a saved node: the "#%d" same-name variants or a
// skip, and never an existing file overwritten.
#pragma once

#include <cstdint>
#include <string>

#include "engine/task/task_state.h"

namespace tessaly {

enum class TargetOpen { Opened, Skipped, Failed };

// Creates `component` new for writing in the open folder `folderHandle`,
// whose path (for messages) is `folder`; nothing is followed through a link.
// While the name is taken: with SaveSkipExisting in `options` logs a warning
// that the file was skipped and answers Skipped; otherwise tries the variants "#0", "#1",
// ... before the last ".". `component` must already be a checked single name
// (MakeTargetName). On Opened, *handle and *path are set; on Failed, *reason
// says why.
TargetOpen OpenTarget(TaskContext& context, uint8_t options, int folderHandle, const std::string& folder,
                      const std::string& component, int* handle, std::string* path, std::string* reason);

// The warning for an entry not written because its name is damaged and the
// user chose not to repair names: a skip by choice, not a failure.
void LogSkippedName(MessageSink* window, const std::string& path);

}  // namespace tessaly
