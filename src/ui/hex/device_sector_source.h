// The bytes of a device from one chosen offset on, read sector by sector as
// the hex control shows them. The window is 2 MiB (4096 sectors of 512
// bytes), cut at the end of the device; each sector is read at most once,
// contiguous missing sectors in one read. A failed read is logged and its
// sectors show zeros. Reads run on the GUI thread while the modal device view
// is open, so no worker touches the device at the same time.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/task/task_state.h"
#include "ui/hex/hex_byte_source.h"

namespace tessaly::ui {

constexpr uint32_t kDeviceHexWindow = 2 * 1024 * 1024;
constexpr uint32_t kHexSectorSize = 512;

class DeviceSectorSource : public HexByteSource {
 public:
  DeviceSectorSource(DeviceInfo& device, uint64_t startOffset, MessageSink* logWindow);

  // Opens and closes the device once; logs "打开/创建设备失败:%s" and answers
  // false when it cannot be opened.
  bool Probe();

  qint64 Size() const override { return size_; }
  void Read(qint64 offset, qint64 length, char* out) override;

  uint64_t StartOffset() const { return start_; }
  int ReadCalls() const { return readCalls_; }  // device reads made so far

 private:
  void Fetch(qint64 firstSector, qint64 endSector);
  std::string DeviceName() const;

  DeviceInfo& device_;
  uint64_t start_;
  MessageSink* log_;
  qint64 size_ = 0;
  QByteArray window_;          // zero-filled; sectors are read into it on demand
  std::vector<bool> fetched_;  // one flag per sector of the window
  bool openFailed_ = false;
  int readCalls_ = 0;
};

}  // namespace tessaly::ui
