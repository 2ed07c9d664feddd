// tessaly: the command-line front end to the recovery engine.
#include <CLI/CLI.hpp>

#include <cstdio>

int main(int argc, char** argv) {
  CLI::App app{"tessaly: data recovery from disks and disk images"};
  app.require_subcommand(1);
  for (const char* name : {"devices", "partitions", "info", "ls", "save", "cat", "freespace", "scan",
                           "quickscan", "carve", "save-scan-info", "backup", "hex", "raid-layout"}) {
    auto* sub = app.add_subcommand(name);
    sub->allow_extras();
    sub->callback([name] {
      std::fprintf(stderr, "not available yet: %s\n", name);
      std::exit(2);
    });
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return 0;
}
