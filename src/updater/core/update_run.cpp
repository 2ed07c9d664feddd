#include "updater/core/update_run.h"

#include <filesystem>

#include "platform/platform_update.h"
#include "updater/common/product_files.h"
#include "updater/core/package_signature.h"
#include "updater/core/package_unpack.h"

namespace tessaly::update {

namespace {

void Remove(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

UpdateOutcome RunUpdate(const UpdateRequest& request) {
  const auto status = [&](const char* text) {
    if (request.status) request.status(text);
  };
  status(kStatusDownloading);
  const std::string package = PackageName(request.productId);
  if (package.empty()) {
    status(kStatusDownloadFailed);
    return UpdateOutcome::DownloadFailed;
  }
  const std::string server = UpdateServerUrl();
  const std::string packagePath = request.programFolder + "/" + package;
  const std::string signaturePath = packagePath + ".sig";
  platform::DownloadLimits limits;
  limits.maxBytes = kPackageMaxBytes;
  limits.stallSeconds = UpdateStallSeconds();
  const platform::DownloadResult fetched =
      platform::HttpDownload(server + "/download/" + package, packagePath, request.owner, request.cancel, limits);
  if (fetched != platform::DownloadResult::Done) {
    status(kStatusDownloadFailed);
    return fetched == platform::DownloadResult::Cancelled ? UpdateOutcome::Cancelled : UpdateOutcome::DownloadFailed;
  }

  // Only a package signed with the maker's key is unpacked.
  limits.maxBytes = 4096;
  const std::optional<PublicKey> key = UpdatePublicKey();
  const bool authentic =
      platform::HttpDownload(server + "/download/" + package + ".sig", signaturePath, nullptr, request.cancel, limits) ==
          platform::DownloadResult::Done &&
      key && PackageSignatureValid(packagePath, signaturePath, *key);
  Remove(signaturePath);
  if (!authentic) {
    Remove(packagePath);
    status(kStatusUnpackFailed);
    return UpdateOutcome::UnpackFailed;
  }

  status(kStatusUnpacking);
  // Unpacked into the staging folder while the main program still runs, so
  // a broken package leaves both the installation and the program as they were.
  // A package that does not unpack is deleted, as one that fails its check.
  StagedPackage staged;
  if (!StagePackage(packagePath, request.programFolder, &staged)) {
    Remove(packagePath);
    status(kStatusUnpackFailed);
    return UpdateOutcome::UnpackFailed;
  }
  const std::string program = ExecutableName(request.productId);
  platform::StopProgramsIn(request.programFolder, program);
  if (!InstallStaged(staged, request.programFolder)) {
    Remove(packagePath);
    status(kStatusUnpackFailed);
    return UpdateOutcome::UnpackFailed;
  }
  // An unknown latest version (the descriptor could not be read) leaves the
  // installed number as it is rather than recording 0.
  if (request.latestVersion != 0) WriteDataFileValue(request.programFolder, kVersionOffset, request.latestVersion);

  status(kStatusStarting);
  if (!platform::StartProgram(request.programFolder + "/" + program)) {
    status(kStatusStartFailed);
    return UpdateOutcome::StartFailed;
  }
  status(kStatusStarted);
  Remove(packagePath);
  return UpdateOutcome::Restarted;
}

}  // namespace tessaly::update
