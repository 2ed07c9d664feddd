#include "engine/output/output_target.h"

#include "platform/platform_file.h"
#include "platform/platform_output.h"

namespace tessaly {

bool OutputOnSourceDevice(const std::string& path, const std::string& devicePath) {
  return platform::OutputLiesOnDevice(path, devicePath);
}
bool OutputPathExists(const std::string& path) { return platform::PathExists(path); }
bool OutputIsFolder(const std::string& path) { return platform::IsFolder(path); }
bool CreateOutputFolders(const std::string& path) { return platform::CreateFolders(path); }

bool IsTerminal(StandardStream stream) {
  return platform::IsTerminal(stream == StandardStream::Output ? platform::kStandardOutput : platform::kStandardError);
}

}  // namespace tessaly
