#include "cli/output_file.h"

#include "platform/platform_output.h"

namespace tessaly::cli {

int CheckOutputFile(Cli& cli, const std::string& path, const std::string& devicePath) {
  if (path.empty()) return ExitDone;
  if (platform::IsFolder(path)) return cli.Fail(ExitFailed, "cannot write " + path + ": it is a folder");
  if (!devicePath.empty() && platform::OutputLiesOnDevice(path, devicePath))
    return cli.Fail(ExitFailed, "cannot write " + path + ": it lies on the device being read");
  if (!cli.options.force && platform::PathExists(path))
    return cli.Fail(ExitFailed, path + " exists (give --force to overwrite it)");
  return ExitDone;
}

}  // namespace tessaly::cli
