#include <CLI/CLI.hpp>
#include <utility>
#include <vector>

#include "cli/commands.h"

namespace tessaly::cli {

void AddNotAvailableCommands(CLI::App& app, Cli& cli, std::vector<Command>& commands) {
  // Every command is built; a new one not yet built gets a row here.
  static const std::vector<std::pair<const char*, const char*>> kPending = {};
  for (const auto& [name, description] : kPending) {
    CLI::App* sub = app.add_subcommand(name, std::string(description) + " (not available yet)");
    sub->allow_extras();
    sub->fallthrough(false);  // its arguments stay its own until it is built
    std::string command = name;
    commands.push_back({sub, [&cli, command] { return cli.Fail(ExitUsage, "not available yet: " + command); }});
  }
}

}  // namespace tessaly::cli
