/*
 * Prints a failure on stderr as display text, logs the message as given, and returns the caller's
 * status.
 */
#include "cli/cli.h"

#include <cstdio>

#include "engine/text/display_text.h"

namespace tessaly::cli {

int Cli::Fail(int status, const std::string& message) {
  std::fprintf(stderr, "tessaly: %s\n", DisplayText(message).c_str());
  log.WriteRow("tessaly", message);
  return status;
}

}  // namespace tessaly::cli
