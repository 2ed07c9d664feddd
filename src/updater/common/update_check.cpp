/*
 * Compares the version stored in the data file with the one the update server announces, and
 * starts the updater program on request. CheckForUpdate fills its result step by step and returns
 * it as it stands at the first failure, so a known installed version survives a network error.
 */
#include "updater/common/update_check.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform_update.h"
#include "updater/common/product_files.h"
#include "updater/common/update_descriptor.h"

namespace tessaly::update {

UpdateCheck CheckForUpdate(const std::string& programFolder, uint32_t productId, const std::atomic<int>* cancel) {
  UpdateCheck check;
  const std::string descriptorPath = programFolder + "/" + kDescriptorName;
  std::error_code ec;
  // The error_code overload does not throw, so a missing descriptor is no problem.
  std::filesystem::remove(descriptorPath, ec);

  const std::optional<uint32_t> installed = ReadDataFileValue(programFolder, kVersionOffset);
  if (!installed) return check;
  check.installed = *installed;
  WriteDataFileValue(programFolder, kProductIdOffset, productId);

  const std::string server = UpdateServerUrl();
  if (!platform::MachineIsOnline(server)) return check;
  platform::DownloadLimits limits;
  limits.maxBytes = kDescriptorMaxBytes;
  limits.stallSeconds = UpdateStallSeconds();
  if (platform::HttpDownload(server + "/update/ver/" + kDescriptorName, descriptorPath, nullptr, cancel, limits) !=
      platform::DownloadResult::Done)
    return check;
  std::string text;
  {
    // The inner block closes the file before it is removed; Windows would refuse to delete it
    // while open.
    std::ifstream file(descriptorPath, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(descriptorPath, ec);
  check.latest = LatestVersionFromDescriptor(text, productId);
  // With 123 installed, 125 is newer; 123 is not, nor is 0, which stands for no answer.
  check.newer = check.latest != 0 && check.installed < check.latest;
  return check;
}

}  // namespace tessaly::update

namespace tessaly::update {

bool StartUpdater(const std::string& programFolder) {
  return platform::StartProgram(programFolder + "/" + kUpdaterName);
}

}  // namespace tessaly::update
