#include "cli/log_output.h"

#include <cstdio>
#include <ctime>

#include "engine/output/output_target.h"
#include "engine/text/display_text.h"
#include "engine/text/text_convert.h"

namespace tessaly::cli {
namespace {

// One row in one write, so a row is on disk even if the run is interrupted later.
void PutUtf16Le(int file, const std::string& utf8) {
  const std::string bytes = Utf8ToUtf16LeBytes(utf8);
  WriteOutputFile(file, bytes.data(), bytes.size());
}

// The log pane's "日期" column: local time "%Y-%m-%d %H:%M:%S".
std::string NowText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

CliLogSink::~CliLogSink() {
  if (file_ >= 0) CloseOutputFile(file_);
}

bool CliLogSink::OpenFile(const std::string& path, const std::vector<std::string>& sources, bool overwrite,
                          std::string* why) {
  std::string reason;
  const int file = CreateOutputFile(path, sources, overwrite, &reason);
  if (file < 0) {
    if (why != nullptr) *why = reason == "it exists" ? "file exists (use --force to overwrite)" : reason;
    return false;
  }
  static const unsigned char bom[2] = {0xFF, 0xFE};
  WriteOutputFile(file, bom, 2);
  file_ = file;
  return true;
}

bool CliLogSink::IsFile(const std::string& path) const { return file_ >= 0 && IsSameOutputFile(file_, path); }

void CliLogSink::WriteRow(const std::string& source, const std::string& message) {
  if (file_ < 0) return;
  PutUtf16Le(file_, DisplayText(source) + "\t" + NowText() + "\t" + DisplayText(message) + "\r\n");
}

intptr_t CliLogSink::Send(uint32_t message, uintptr_t wParam, uintptr_t /*lParam*/) {
  if (message != WM_TASK_LOG || wParam == 0) return 0;
  const auto* entry = reinterpret_cast<const LogEntry*>(wParam);
  std::fflush(stdout);  // what was printed before the log line stays before it
  // Messages carry names from the disk: shown, and logged, through the filter.
  std::fprintf(stderr, "%s: %s\n", DisplayText(entry->source).c_str(), DisplayText(entry->message).c_str());
  WriteRow(entry->source, entry->message);
  return 0;
}

}  // namespace tessaly::cli
