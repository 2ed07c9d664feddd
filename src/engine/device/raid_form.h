// What the operator sets up for a virtual RAID: the member list, the matrix
// of one rotation period and the parameters; the generators that fill the
// matrix, the submit that builds a VirtualRaid device from it, and the
// layout file (.tsd) that keeps parameters and matrix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/device/device_info.h"
#include "engine/task/task_state.h"

namespace tessaly {

enum RaidType : int { Raid0 = 0, Raid4 = 1, Raid5 = 2, Raid6 = 3, RaidHpDoubleCycle = 4 };
enum RaidRotation : int { LeftSynchronous = 0, LeftAsynchronous = 1, RightSynchronous = 2, RightAsynchronous = 3 };

// The combo texts, by index.
extern const char* const kRaidTypeNames[5];      // "RAID0" ... "HP双循环"
extern const char* const kRaidRotationNames[4];  // "左同步" ...
extern const char* const kRaidBlockSizeNames[17];  // "512 B" ... "32 MB"
constexpr int kRaidBlockSizeCount = 17;
// Entry i of the block-size combo: 512 x 2^i bytes (512 B .. 32 MiB).
constexpr uint32_t RaidBlockSizeBytes(int index) { return 512u << index; }

// Bounds that keep a matrix (and the memory it takes) small whatever a
// layout file says: columns are member disks, rows one rotation period.
constexpr int kRaidMaxColumns = 64;
constexpr int kRaidMaxRows = 4096;

struct RaidParameters {
  int typeIndex = Raid0;
  int rotationIndex = LeftSynchronous;
  int blockSizeIndex = 7;  // "64 KB"
  std::string offsetText = "0";
  std::string hpCycleText = "16";
};

// The matrix: `columns` member columns, one row of cell texts per stripe of
// the period ("P", "Q", "D" or a decimal data-block number).
struct RaidMatrix {
  int columns = 0;
  std::vector<std::vector<std::string>> rows;
};

// One member row of the form: device name, the path opened for it, serial
// number, start, size in bytes (decimal text), and its missing mark.
struct RaidMemberRow {
  std::string deviceName;
  std::string path;
  std::string serialNumber;
  std::string start = "0";
  std::string size;
  bool missing = false;
};

struct RaidForm {
  std::vector<RaidMemberRow> members;
  RaidMatrix matrix;
  RaidParameters parameters;
};

// The matrix grid for `members` columns: every cell "D", N rows (N x hpCycle
// for the HP double cycle with a cycle above 0), then filled by the
// generator of `type` and `rotation`. Below a generator's member count the
// cells stay "D". False (matrix untouched) for 0 members or a grid beyond
// the bounds above.
bool BuildMatrix(RaidMatrix& matrix, int members, int type, int rotation, int hpCycle);

// Builds `device` from the form and reads its partition tables:
// ResetDeviceLayout, the rows from the matrix and members, open, parse,
// close. A null device logs "请先创建RAID"; more than two missing members or
// a matrix column without a member logs "不支持缺少3块以上设备"; a matrix or
// parameters that give no defined reading (a row without one of the data
// blocks, numbers that are not numbers) log why. All as "error", level 3.
// True when the layout was built (also when the open then failed, which is
// logged with "打开/创建设备失败:%s").
bool SubmitRaid(DeviceInfo* device, const RaidForm& form, MessageSink* log);

// The rows and numbers of `device` from the form, without opening it; false
// with the reason logged as SubmitRaid says.
bool BuildRaidRows(DeviceInfo& device, const RaidForm& form, MessageSink* log);

// The layout file: UTF-16LE, no byte-order mark, no line breaks; a header
// "N\ttype\trotation\tblock\toffset\thpCycle\t;" and one record per matrix
// row of N texts each followed by a TAB, then ";".
std::string FormatRaidLayout(const RaidParameters& parameters, const RaidMatrix& matrix);  // the bytes
// Parses the bytes of a layout file; false with *why when they do not make
// a usable layout (numbers that are not numbers or out of range, rows
// shorter than N, too many rows).
bool ParseRaidLayout(const std::string& bytes, RaidParameters* parameters, RaidMatrix* matrix, std::string* why);
// Writes (creating or truncating) and reads a layout file.
bool SaveRaidLayout(const std::string& path, const RaidParameters& parameters, const RaidMatrix& matrix,
                    std::string* why);
bool LoadRaidLayout(const std::string& path, RaidParameters* parameters, RaidMatrix* matrix, std::string* why);

// A decimal text as the form reads it: optional sign, digits, nothing else.
bool ParseRaidDecimal(const std::string& text, int64_t* value);

}  // namespace tessaly
