// The updater's update: download the package and its signature, check the
// signature, unpack, stop the running main program, install, record the
// new version and start the main program again. Free of any window: the
// dialog shows the status texts it is handed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tessaly::platform {
class DownloadOwner;
}

namespace tessaly::update {

// The status texts of the update, as the dialog shows them.
inline constexpr char kStatusDownloading[] = "正在下载程序包文件...";
inline constexpr char kStatusDownloadFailed[] = "下载程序包文件失败";
inline constexpr char kStatusUnpacking[] = "正在解压程序包文件...";
inline constexpr char kStatusUnpackFailed[] = "解压程序包文件失败";
inline constexpr char kStatusStarting[] = "正在启动主执行程序...";
inline constexpr char kStatusStarted[] = "启动主执行程序成功";
inline constexpr char kStatusStartFailed[] = "启动主执行程序失败";

enum class UpdateOutcome { DownloadFailed, Cancelled, UnpackFailed, StartFailed, Restarted };

struct UpdateRequest {
  std::string programFolder;
  uint32_t productId = 0;
  uint32_t latestVersion = 0;
  platform::DownloadOwner* owner = nullptr;   // progress of the package download
  const std::atomic<int>* cancel = nullptr;   // "取消"
  std::function<void(const std::string&)> status;
};

UpdateOutcome RunUpdate(const UpdateRequest& request);

}  // namespace tessaly::update
