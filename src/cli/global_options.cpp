/*
 * Declares the options shared by the commands and applies those that must take effect before a
 * command runs. Parsing only stores values in GlobalOptions; ApplyGlobalOptions then sets the time
 * zone choice and code page for the whole process and opens the log. The scan information, regions
 * and RAID values are used later, when the device is opened.
 */
#include "cli/global_options.h"

#include <CLI/CLI.hpp>

#include "cli/device_argument.h"
#include "engine/text/date_text.h"
#include "engine/text/text_convert.h"

namespace tessaly::cli {

void AddGlobalOptions(CLI::App& app, GlobalOptions& o) {
  app.add_flag("--json", o.json, "machine-readable output: one JSON object per line");
  app.add_flag("--quiet", o.quiet, "no progress bar (log lines still go to stderr)");
  app.add_flag("--human", o.human, "sizes in text output as the file list shows them (KB, MB ...), not in bytes");
  app.add_flag("--force", o.force, "overwrite existing output files");
  app.add_flag("--utc", o.utc,
               "NTFS and exFAT times in UTC, not in the local time zone (TZ); FAT times are shown as stored");
  app.add_option("--codepage", o.codepage, "code page of FAT short names and other ANSI texts (default CP936)");
  app.add_option("--scan-info", o.scanInfo, "load this scan information file into DEVICE first");
  app.add_option("--region", o.regions, "create a region START:SIZE (bytes) on DEVICE first; repeatable");
  app.add_option("--raid-layout", o.raidLayout, "RAID layout file (.tsd) of the device named `raid`");
  app.add_option("--raid-member", o.raidMembers, "RAID member path in column order, or `missing`; repeatable");
  app.add_option("--log", o.logFile, "also write every log line to FILE in the saved-log format");
}

int ApplyGlobalOptions(Cli& cli, const std::string& device) {
  const GlobalOptions& o = cli.options;
  SetTimesShownInUtc(o.utc);
  // Unequal emptiness means exactly one of the two was given; both or neither passes.
  if (o.raidLayout.empty() != o.raidMembers.empty())
    return cli.Fail(ExitUsage, "--raid-layout and --raid-member go together (the device `raid` needs both)");
  if (!o.codepage.empty()) {
    if (!IsKnownCodePage(o.codepage))
      return cli.Fail(ExitUsage, "unknown code page: " + o.codepage + " (e.g. CP936, CP437, CP1252)");
    SetAnsiCodePage(o.codepage);
  }
  // The log comes last, so a command line refused above creates or overwrites no file. The
  // device's source paths go along so that the log cannot land on what is being read.
  if (!o.logFile.empty()) {
    std::string why;
    if (!cli.log.OpenFile(o.logFile, DeviceArgumentSources(cli, device), o.force, &why))
      return cli.Fail(ExitFailed, "cannot create log file " + o.logFile + ": " + why);
  }
  return ExitDone;
}

}  // namespace tessaly::cli
