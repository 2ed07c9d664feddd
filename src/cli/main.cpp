// tessaly: the command-line front end to the recovery engine.
#include <CLI/CLI.hpp>
#include <csignal>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "engine/task/task_state.h"
#include "engine/text/text_convert.h"

namespace {

// Ctrl-C asks the running operation to stop; partial results stay.
extern "C" void OnInterrupt(int) { tessaly::CancelRequested.store(1); }

}  // namespace

namespace {

int RunCommandLine(int argc, char** argv) {
  using namespace tessaly::cli;
  Cli cli;
  CLI::App app{"tessaly: data recovery from disks and disk images"};
  app.name("tessaly");  // the usage lines name the program, not the path it was started by
  app.set_version_flag("--version", std::string("tessaly ") + TESSALY_VERSION, "print the version and exit");
  app.require_subcommand(0, 1);
  app.fallthrough();  // global options may also follow the command's name
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("tessaly: ") + e.what() + " (see tessaly --help)\n";
  });
  AddGlobalOptions(app, cli.options);

  std::vector<Command> commands;
  commands.push_back(AddDevicesCommand(app, cli));
  commands.push_back(AddPartitionsCommand(app, cli));
  commands.push_back(AddInfoCommand(app, cli));
  commands.push_back(AddHexCommand(app, cli));
  commands.push_back(AddFreeSpaceCommand(app, cli));
  commands.push_back(AddLsCommand(app, cli));
  commands.push_back(AddSaveCommand(app, cli));
  commands.push_back(AddCatCommand(app, cli));
  commands.push_back(AddScanCommand(app, cli));
  commands.push_back(AddQuickScanCommand(app, cli));
  commands.push_back(AddCarveCommand(app, cli));
  commands.push_back(AddSaveScanInfoCommand(app, cli));
  commands.push_back(AddBackupCommand(app, cli));
  commands.push_back(AddRaidLayoutCommand(app, cli));
  commands.push_back(AddRaidDetectCommand(app, cli));
  commands.push_back(AddVerifyCommand(app, cli));
  app.footer(
      "Exit status: 0 done; 1 the operation failed (device or output cannot be opened, partition not mounted,\n"
      "PATH not found); 2 the command line is wrong; 3 done, but some requested files could not be saved;\n"
      "130 cancelled by Ctrl-C.\n\n"
      "Examples:\n"
      "  tessaly devices\n"
      "  tessaly partitions disk.img\n"
      "  tessaly info disk.img '#0'\n"
      "  tessaly hex disk.img Partition0 --sector 0 --length 512\n"
      "  tessaly ls disk.img '#0' Root/docs -r --no-normal\n"
      "  tessaly save disk.img '#0' Root/docs --to recovered/\n"
      "  tessaly cat disk.img '#0' Root/docs/a.txt > a.txt\n"
      "  tessaly freespace disk.img '#0' --to free.bin\n"
      "  tessaly scan disk.img --save-info disk.scan\n"
      "  tessaly quickscan disk.img\n"
      "  tessaly carve disk.img --types jpg,png --save-info carved.scan\n"
      "  tessaly carve disk.img --extended\n"
      "  tessaly --scan-info disk.scan save-scan-info disk.img copy.scan\n"
      "  tessaly --scan-info disk.scan ls disk.img '#3' -r\n"
      "  tessaly backup disk.img --to copy.img --start 1048576 --size 35651584\n"
      "  tessaly --region 1048576:35651584 partitions disk.img\n"
      "  tessaly raid-layout --members 3 --type RAID5 --rotation ls --block 64K --out array.tsd\n"
      "  tessaly --raid-layout array.tsd --raid-member m0.img --raid-member missing --raid-member m2.img partitions raid\n"
      "  tessaly raid-detect --raid-member m2.img --raid-member m0.img --members 3 --out array.tsd\n"
      "  tessaly verify evidence.E01");
  // Left-over words are collected rather than refused by the parser, so an
  // unknown command can be named as such (set after the commands exist, so
  // they do not inherit it).
  app.allow_extras();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? ExitDone : ExitUsage;
  }
  std::vector<std::string> extra = app.remaining(false);
  if (app.get_subcommands().empty()) {
    if (extra.empty()) return cli.Fail(ExitUsage, "a command is required (see tessaly --help)");
    return cli.Fail(ExitUsage, "unknown command: " + extra.front() + " (see tessaly --help)");
  }
  if (!extra.empty()) return cli.Fail(ExitUsage, "unexpected argument: " + extra.front() + " (see tessaly --help)");
  std::signal(SIGINT, OnInterrupt);
  for (const Command& command : commands) {
    if (!command.parser->parsed()) continue;
    if (int status = ApplyGlobalOptions(cli, command.device ? *command.device : ""); status != ExitDone) return status;
    return command.run();
  }
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) { return RunCommandLine(argc, argv); }

#ifdef _WIN32
// Windows hands a program its arguments as UTF-16; main's argv holds them in
// the ANSI code page, which loses every character outside it (Chinese file
// names on an English system). They go on as UTF-8, as on Linux.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i)
    words.push_back(tessaly::WideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]))));
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return RunCommandLine(argc, pointers.data());
}
#endif
