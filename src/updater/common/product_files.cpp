/*
 * Reads and patches single 32-bit values inside the installed data file, derives display and file
 * names from the product identifier, and takes the update settings from the environment. The
 * functions keep no state: each call opens the data file or looks up its variable afresh, so a
 * change takes effect at the next call.
 */
#include "updater/common/product_files.h"

#include <cstdlib>
#include <fstream>

namespace tessaly::update {

namespace {
constexpr char kDefaultUpdateServer[] = "https://www.tessaly.example";
const char* const kProductNames[12] = {
    "TessalyForWindows", "TessalyForRaid",   "TessalyForPhoto",  "TessalyForNtfs",
    "TessalyForFat",     "TessalyForExfat",  "TessalyForCard",   "TessalyForServer",
    "TessalyForImageKit", "TessalyForOffice", "TessalyForVideo", "TessalyForPro"};
}  // namespace

std::optional<uint32_t> ReadDataFileValue(const std::string& folder, uint64_t offset) {
  std::ifstream file(folder + "/" + kDataFileName, std::ios::binary);
  if (!file) return std::nullopt;
  file.seekg(static_cast<std::streamoff>(offset));
  unsigned char bytes[4];
  // A file that ends before offset + 4 counts as unreadable, so no partly read value gets out.
  if (!file || !file.read(reinterpret_cast<char*>(bytes), 4) || file.gcount() != 4) return std::nullopt;
  // Assembled byte by byte, independent of the machine's byte order: 7B 00 00 00 gives 123.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

bool WriteDataFileValue(const std::string& folder, uint64_t offset, uint32_t value) {
  // Opening with in and out together fails on a missing file and keeps the existing contents, so
  // only the four bytes change.
  std::fstream file(folder + "/" + kDataFileName, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) return false;
  file.seekp(static_cast<std::streamoff>(offset));
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 24)};
  file.write(bytes, 4);
  // Flushing first lets the returned stream state include errors from the actual write.
  file.flush();
  return static_cast<bool>(file);
}

std::string ProductName(uint32_t productId) {
  return productId >= 1 && productId <= 12 ? kProductNames[productId - 1] : "";
}

std::string PackageName(uint32_t productId) {
  const std::string name = ProductName(productId);
  return name.empty() ? name : name + ".rar";
}

std::string ExecutableName(uint32_t productId) { return ProductName(productId); }

std::string VersionText(uint32_t version) {
  const std::string digits = std::to_string(version);
  // 99 has too few digits, while 1205 becomes "12.05".
  if (digits.size() < 3) return "未知";
  return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

std::string UpdateServerUrl() {
  const char* url = std::getenv("TESSALY_UPDATE_URL");
  // A variable that is set but empty counts as unset.
  std::string server = url && *url ? url : kDefaultUpdateServer;
  while (!server.empty() && server.back() == '/') server.pop_back();
  // Callers append paths that begin with "/", so trailing slashes are gone by now.
  return server;
}

uint32_t UpdateStallSeconds() {
  const char* text = std::getenv("TESSALY_UPDATE_TIMEOUT");
  if (!text || !*text) return 30;
  char* end = nullptr;
  const unsigned long seconds = std::strtoul(text, &end, 10);
  // The whole text must be a number from 1 to 3600: "45" is taken, "45s" and "0" fall back to 30.
  return (*end == '\0' && seconds >= 1 && seconds <= 3600) ? static_cast<uint32_t>(seconds) : 30;
}

}  // namespace tessaly::update
