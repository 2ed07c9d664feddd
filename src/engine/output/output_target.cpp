#include "engine/output/output_target.h"

#include "platform/platform_file.h"
#include "platform/platform_output.h"

namespace tessaly {

bool OutputOnSourceDevice(const std::string& path, const std::string& devicePath) {
  return platform::OutputLiesOnDevice(path, devicePath);
}
bool OutputPathExists(const std::string& path) { return platform::PathExists(path); }
bool OutputIsBlockDevice(const std::string& path) { return platform::IsBlockDevicePath(path); }

CopyTargetPlace CheckCopyTarget(const std::vector<std::string>& sourcePaths, uint64_t sourceStart,
                                const std::string& targetPath, uint64_t targetStart, uint64_t size,
                                bool replacesTarget) {
  for (const std::string& source : sourcePaths) {
    if (source.empty()) continue;
    if (platform::SameStorage(source, targetPath)) {
      // A disk is never written while it is read; a file only outside the
      // range being read, and never replaced (that would empty it).
      if (replacesTarget || platform::IsBlockDevicePath(source) || sourcePaths.size() > 1)
        return CopyTargetPlace::SourceItself;
      const uint64_t sourceEnd = sourceStart + size < sourceStart ? UINT64_MAX : sourceStart + size;
      const uint64_t targetEnd = targetStart + size < targetStart ? UINT64_MAX : targetStart + size;
      if (size != 0 && sourceStart < targetEnd && targetStart < sourceEnd) return CopyTargetPlace::OverlapsSource;
      continue;
    }
    if (platform::OutputLiesOnDevice(targetPath, source)) return CopyTargetPlace::OnSourceDevice;
  }
  return CopyTargetPlace::Fine;
}
bool OutputIsFolder(const std::string& path) { return platform::IsFolder(path); }
bool CreateOutputFolders(const std::string& path) { return platform::CreateFolders(path); }

bool IsTerminal(StandardStream stream) {
  return platform::IsTerminal(stream == StandardStream::Output ? platform::kStandardOutput : platform::kStandardError);
}

}  // namespace tessaly
