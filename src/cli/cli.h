// What every command of the command line shares: the global options, the
// log sink, the exit statuses and the one-line failure report.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/log_output.h"

namespace CLI {
class App;
}

namespace tessaly::cli {

enum ExitStatus : int {
  ExitDone = 0,
  ExitFailed = 1,       // device or output cannot be opened, partition not mounted, PATH not found
  ExitUsage = 2,        // unknown command or option, bad number, unknown or ambiguous PART
  ExitPartial = 3,      // done, but some requested files could not be saved
  ExitCancelled = 130,  // Ctrl-C
};

struct GlobalOptions {
  bool json = false;
  bool quiet = false;
  bool force = false;
  bool human = false;  // sizes in text output as the file list shows them
  bool utc = false;    // NTFS and exFAT times in UTC instead of the local time zone
  std::string codepage;
  std::string scanInfo;
  std::vector<std::string> regions;
  std::string raidLayout;
  std::vector<std::string> raidMembers;
  std::string logFile;
};

struct Cli {
  GlobalOptions options;
  CliLogSink log;

  // Prints "tessaly: <message>" on stderr (and into the log file) and
  // returns `status`, so a command can `return cli.Fail(...)`.
  int Fail(int status, const std::string& message);
};

// One command: its parser and what runs when it was chosen.
struct Command {
  CLI::App* parser = nullptr;
  std::function<int()> run;
  const std::string* device = nullptr;  // its DEVICE argument, when it has one
};

}  // namespace tessaly::cli
