#include "cli/log_output.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/text/text_convert.h"

namespace tessaly::cli {
namespace {

void PutUtf16Le(std::FILE* file, const std::string& utf8) {
  std::u16string wide = Utf8ToWide(utf8);
  for (char16_t c : wide) {
    unsigned char bytes[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
    std::fwrite(bytes, 1, 2, file);
  }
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
  if (file_ != nullptr) std::fclose(file_);
}

bool CliLogSink::OpenFile(const std::string& path, bool overwrite, std::string* why) {
  // "x" creates the file only when it does not exist yet.
  std::FILE* file = std::fopen(path.c_str(), overwrite ? "wb" : "wbx");
  if (file == nullptr) {
    if (why != nullptr) *why = errno == EEXIST ? "file exists (use --force to overwrite)" : std::strerror(errno);
    return false;
  }
  static const unsigned char bom[2] = {0xFF, 0xFE};
  std::fwrite(bom, 1, 2, file);
  std::fflush(file);
  file_ = file;
  return true;
}

void CliLogSink::WriteRow(const std::string& source, const std::string& message) {
  if (file_ == nullptr) return;
  PutUtf16Le(file_, source + "\t" + NowText() + "\t" + message + "\r\n");
  std::fflush(file_);  // a row is on disk even if the run is interrupted later
}

intptr_t CliLogSink::Send(uint32_t message, uintptr_t wParam, uintptr_t /*lParam*/) {
  if (message != WM_TASK_LOG || wParam == 0) return 0;
  const auto* entry = reinterpret_cast<const LogEntry*>(wParam);
  std::fflush(stdout);  // what was printed before the log line stays before it
  std::fprintf(stderr, "%s: %s\n", entry->source.c_str(), entry->message.c_str());
  WriteRow(entry->source, entry->message);
  return 0;
}

}  // namespace tessaly::cli
