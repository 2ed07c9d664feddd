// Engine log lines on the command line: "source: message" on stderr, and with
// --log FILE also in the saved-log format (UTF-16LE with a byte-order mark,
// one "source\ttime\tmessage\r\n" row per line, as the log pane saves them).
#pragma once

#include <string>
#include <vector>

#include "engine/task/task_state.h"

namespace tessaly::cli {

class CliLogSink : public MessageSink {
 public:
  CliLogSink() = default;
  ~CliLogSink() override;
  CliLogSink(const CliLogSink&) = delete;
  CliLogSink& operator=(const CliLogSink&) = delete;

  // Creates the log file, an output like any other: never on the device
  // being read (`sources`), never through a link, never anything but a
  // regular file; an existing file is refused unless `overwrite`.
  bool OpenFile(const std::string& path, const std::vector<std::string>& sources, bool overwrite, std::string* why);
  // True when a log file is open and `path` names it.
  bool IsFile(const std::string& path) const;
  intptr_t Send(uint32_t message, uintptr_t wParam, uintptr_t lParam) override;
  // Writes one row to the log file only (the caller printed it already).
  void WriteRow(const std::string& source, const std::string& message);

 private:
  int file_ = -1;
};

}  // namespace tessaly::cli
