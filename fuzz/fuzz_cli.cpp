// The command line's own parsers on a real volume: PART names and indexes,
// PATHs (escapes, case-blind and short-name matches, several matches, --id),
// the filter options' numbers, dates and name patterns, and code page names,
// through `tessaly ls` and `tessaly cat` exactly as a user runs them.
//
// Input: the command line's words, each ended by a NUL byte, then a second
// NUL, then the image (the start of a 4 MiB disk). The first word picks the
// command ("cat", else `ls`); DEVICE is the image. Only the options of an
// allow-list pass (none of them writes a file), so fuzzed words never name
// outputs. stdout goes to a scratch file capped at 64 MiB, so a file that
// claims more bytes than it has ends there instead of running forever.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/task/task_state.h"
#include "engine/text/text_convert.h"
#include "fuzz_image.h"

#define main TessalyCommandLine
#include "cli/main.cpp"
#undef main

using namespace tessaly;

namespace {

bool AllowedOption(const std::string& word) {
  static const char* const kAllowed[] = {"--json",      "--quiet",    "--human",   "--codepage", "-r",
                                         "--recursive", "--fat-loop", "--id",      "--no-deleted",
                                         "--no-normal", "--min-size", "--max-size", "--from",   "--to",
                                         "--ext",       "--name",     "--name-contains", "--", "-h"};
  const std::string name = word.substr(0, word.find('='));
  for (const char* allowed : kAllowed)
    if (name == allowed) return true;
  return false;
}

}  // namespace

namespace {

// stdout into a capped scratch file; writes past the cap fail instead of
// killing the process. Done at the first input, after libFuzzer has set up
// its own streams (-close_fd_mask).
void CapStandardOutput() {
  const std::string out = fuzz::ScratchFolder() + "/../tessaly-fuzz-cli-stdout-" + std::to_string(getpid());
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || dup2(fd, 1) < 0) abort();
  close(fd);
  unlink(out.c_str());
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{64u << 20, 64u << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool capped = (CapStandardOutput(), true);
  (void)capped;
  std::vector<std::string> words;
  size_t at = 0;
  std::string word;
  while (at < size) {
    const char c = static_cast<char>(data[at++]);
    if (c != '\0') {
      word.push_back(c);
      continue;
    }
    if (word.empty()) break;  // the second NUL: the image follows
    words.push_back(word);
    word.clear();
    if (words.size() > 24) return 0;
  }
  if (at >= size || words.empty()) return 0;

  fuzz::MemImage& image = fuzz::Image();
  image.Reset(fuzz::kImageBytes);
  image.Write(0, data + at, size - at);
  const std::string device = image.Device(fuzz::kImageBytes).path;

  std::vector<std::string> args = {"tessaly", words[0] == "cat" ? "cat" : "ls", device};
  for (size_t i = 1; i < words.size(); ++i)
    if (words[i][0] != '-' || AllowedOption(words[i])) args.push_back(words[i]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  SetAnsiCodePage("CP936");
  CancelRequested = 0;
  if (ftruncate(1, 0) != 0 || lseek(1, 0, SEEK_SET) != 0) abort();
  TessalyCommandLine(static_cast<int>(args.size()), argv.data());
  return 0;
}
