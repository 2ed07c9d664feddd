/*
 * Decides whether a command may write to a path, before it is written. The checks run in order:
 * log file, folder, sources being read, existing file. The first one that fails supplies the
 * message and the exit status.
 */
#include "cli/output_file.h"

#include "cli/device_argument.h"
#include "engine/output/output_target.h"

namespace tessaly::cli {

int CheckNotTheLog(Cli& cli, const std::string& path, const std::string& what) {
  if (cli.log.IsFile(path)) return cli.Fail(ExitUsage, "cannot write " + what + " " + path + ": it is the --log file");
  return ExitDone;
}

int CheckOutputFile(Cli& cli, const std::string& path, const std::string& device) {
  return CheckOutputFile(cli, path, device, {});
}

int CheckOutputFile(Cli& cli, const std::string& path, const std::string& device,
                    const std::vector<std::string>& inputs) {
  if (path.empty()) return ExitDone;
  if (int status = CheckNotTheLog(cli, path, "to"); status != ExitDone) return status;
  if (OutputIsFolder(path)) return cli.Fail(ExitFailed, "cannot write " + path + ": it is a folder");
  std::string why;
  std::vector<std::string> sources = DeviceArgumentSources(cli, device);
  sources.insert(sources.end(), inputs.begin(), inputs.end());
  if (!OutputAllowed(path, sources, &why))
    return cli.Fail(ExitFailed, "cannot write " + path + ": " + why);
  // --force lifts only this last check; the refusals above hold with or without it.
  if (!cli.options.force && OutputPathExists(path))
    return cli.Fail(ExitFailed, path + " exists (give --force to overwrite it)");
  return ExitDone;
}

}  // namespace tessaly::cli
