#include "cli/output_file.h"

#include "engine/output/output_target.h"

namespace tessaly::cli {

int CheckOutputFile(Cli& cli, const std::string& path, const std::string& devicePath) {
  if (path.empty()) return ExitDone;
  if (OutputIsFolder(path)) return cli.Fail(ExitFailed, "cannot write " + path + ": it is a folder");
  if (!devicePath.empty() && OutputOnSourceDevice(path, devicePath))
    return cli.Fail(ExitFailed, "cannot write " + path + ": it lies on the device being read");
  if (!cli.options.force && OutputPathExists(path))
    return cli.Fail(ExitFailed, path + " exists (give --force to overwrite it)");
  return ExitDone;
}

}  // namespace tessaly::cli
