#include "engine/output/target_file.h"

#include "engine/output/save_types.h"
#include "engine/output/target_name.h"
#include "platform/platform_output.h"

namespace tessaly {

namespace {
// Far more variants than any real folder holds; bounds the search.
constexpr uint32_t kMaxVariants = 1000000;
}  // namespace

TargetOpen OpenTarget(TaskContext& context, uint8_t options, int folderHandle, const std::string& folder,
                      const std::string& component, int* handle, std::string* path, std::string* reason) {
  *handle = -1;
  std::string name = component;
  std::string candidate = folder + "/" + name;
  uint32_t n = 0;
  for (;;) {
    // Created new or refused as taken in one call: no test before it (a
    // system call per saved file), and no gap between a test and the creation.
    bool exists = false;
    std::string why = "the folder cannot be opened";
    int fd = folderHandle < 0 ? -1 : platform::CreateNewFileAt(folderHandle, name, &exists, &why);
    if (fd >= 0) {
      *handle = fd;
      *path = candidate;
      return TargetOpen::Opened;
    }
    if (!exists) {
      LogOpenFailure(context.logWindow, "error", candidate, LogError);
      *path = candidate;
      if (reason) *reason = "cannot create the file: " + why;
      return TargetOpen::Failed;
    }
    if (options & SaveSkipExisting) {
      Log(context.logWindow, "warning", "跳过同名文件:" + candidate, LogWarning);
      *path = candidate;
      if (reason) *reason = "a file of that name exists";
      return TargetOpen::Skipped;
    }
    if (n >= kMaxVariants) break;
    name = VariantName(component, n++);
    candidate = folder + "/" + name;
  }
  LogOpenFailure(context.logWindow, "error", candidate, LogError);
  *path = candidate;
  if (reason) *reason = "no free same-name variant";
  return TargetOpen::Failed;
}

void LogSkippedName(MessageSink* window, const std::string& path) {
  Log(window, "warning", "跳过损坏的名称:" + path, LogWarning);
}

}  // namespace tessaly
