// `tessaly hex DEVICE [PART] [--sector N] [--length BYTES]`: a hex dump in
// the hex viewer's layout, with absolute byte offsets of the device.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/number_option.h"
#include "cli/commands.h"
#include "cli/device_argument.h"
#include "cli/hex_format.h"
#include "cli/output.h"
#include "cli/partition_argument.h"
#include "engine/util/bytes.h"

namespace tessaly::cli {
namespace {

// Dumps a byte range of a device as text rows or JSON lines. The start sector, counted from the
// partition if one is given, becomes an absolute offset, and the length is cut to the device's end
// when its size is known. A loop then reads one chunk at a time and hands it to the printer with
// its position in the dump. That position sets the block separators, while the printed addresses
// are absolute.
constexpr uint64_t kSectorBytes = 512;            // the viewer's sector number counts 512-byte sectors
constexpr uint32_t kChunkBytes = 2 * 1024 * 1024;  // read in 2 MiB pieces

struct HexArgs {
  std::string device;
  std::string part;
  uint64_t sector = 0;
  uint64_t length = kSectorBytes;
};

// Keeps only the output form and the address width, so each call must say where its data lies.
// Chunks can be printed one after another as one continuous dump.
class HexPrinter {
 public:
  HexPrinter(bool json, int digits) : json_(json), digits_(digits) {}
  // `relative` is the position of `data` in the dump, a multiple of 16.
  void Print(uint64_t start, uint64_t relative, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; i += kHexRowBytes) {
      size_t n = std::min(kHexRowBytes, count - i);
      uint64_t at = relative + i;
      if (json_) {
        Json row;
        row["offset"] = start + at;
        std::string hex = HexBytes(data + i, n);
        // Drops trailing blanks. If nothing but blanks were found, npos + 1 wraps to 0 and the
        // whole string is erased.
        hex.erase(hex.find_last_not_of(' ') + 1);
        row["hex"] = hex;
        row["text"] = HexCharacters(data + i, n);
        PrintJsonLine(row);
        continue;
      }
      // Counts from the start of the dump, not of the device, and skips position 0 so that no
      // separator precedes the first row.
      if (at != 0 && at % kHexBlockBytes == 0) std::printf("%s\n", HexSeparator(digits_).c_str());
      std::printf("%s\n", HexRow(start + at, digits_, data + i, n).c_str());
    }
  }

 private:
  bool json_;
  int digits_;
};

int RunHex(Cli& cli, const HexArgs& args) {
  if (args.length == 0) return cli.Fail(ExitUsage, "bad number: --length must be at least 1");
  OpenedDevice opened;
  if (int status = OpenDeviceArgument(cli, args.device, opened); status != ExitDone) return status;
  DeviceInfo& device = *opened.device;
  uint64_t base = 0;
  if (!args.part.empty()) {
    PartitionInfo* p = nullptr;
    if (int status = ResolvePartitionArgument(cli, device, args.part, &p); status != ExitDone) return status;
    base = p->startOffset;
  }
  uint64_t offset = 0;
  // Both steps are checked for 64-bit overflow. Sector 3 of a partition starting at 1048576 gives
  // 1536 + 1048576 = 1050112.
  if (!CheckedMul(args.sector, kSectorBytes, &offset) || !CheckedAdd(offset, base, &offset))
    return cli.Fail(ExitUsage, "bad number: sector " + std::to_string(args.sector) + " is out of range");
  if (device.sizeBytes > 0 && offset >= device.sizeBytes)
    return cli.Fail(ExitFailed, "offset " + std::to_string(offset) + " lies beyond the end of the device (" +
                                    std::to_string(device.sizeBytes) + " bytes)");
  uint64_t length = args.length;
  // The test above ensures offset is below the size, so the subtraction cannot wrap. With 10000
  // bytes and sector 19 (offset 9728), a length of 512 becomes 272. A size of 0 skips both limits.
  if (device.sizeBytes > 0) length = std::min(length, device.sizeBytes - offset);

  DeviceHandle h{&device};
  if (!OpenDevice(h)) {
    LogOpenFailure(&cli.log, "error", device.displayName, LogError);
    return ExitFailed;
  }
  // The width is fixed once, from the larger of the device size and the end of the dump, so that
  // addresses stay aligned across chunks.
  HexPrinter printer(cli.options.json, HexAddressDigits(std::max(device.sizeBytes, offset + length)));
  // The extra sector leaves room for rounding the last read up: a length of 700 gets 1212 bytes,
  // and the read needs 1024.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length + kSectorBytes, kChunkBytes)));
  int status = ExitDone;
  for (uint64_t done = 0; done < length;) {
    if (IsCancelRequested()) {
      status = ExitCancelled;
      break;
    }
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(length - done, kChunkBytes));
    // Raw disks take whole sectors only: read whole sectors, show what was asked.
    uint32_t whole = static_cast<uint32_t>(std::min<uint64_t>((want + kSectorBytes - 1) / kSectorBytes * kSectorBytes,
                                                              buffer.size()));
    std::fill(buffer.begin(), buffer.end(), 0);
    uint32_t got = ReadDevice(h, buffer.data(), whole, offset + done);
    if (got == 0) {
      LogReadFailure(&cli.log, "error", device.displayName, LogError, offset + done);
      status = ExitFailed;
      break;
    }
    // The rounded read can return more than was asked for: of 1024 bytes read for a length of 700,
    // only 700 are shown.
    uint32_t shown = std::min(got, want);
    printer.Print(offset, done, buffer.data(), shown);
    // The loop goes on only after a full chunk, so done stays a multiple of 2 MiB here and meets
    // the printer's rule of 16.
    done += shown;
    if (got < want) break;  // the end of the device
  }
  // The loop leaves by break, not return, so that the handle is closed on errors and cancellation
  // too.
  CloseDevice(h);
  return status;
}

}  // namespace

Command AddHexCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("hex", "hex dump in the hex viewer's layout");
  auto args = std::make_shared<HexArgs>();
  sub->add_option("DEVICE", args->device, "image file, block device, disk:N or raid")->required();
  sub->add_option("PART", args->part, "partition name or #N (sectors count from its start)");
  sub->add_option("--sector", args->sector, "first sector (512 bytes each), default 0")->check(UnsignedNumber());
  sub->add_option("--length", args->length, "bytes to show, default one sector")->check(UnsignedNumber());
  return {sub, [&cli, args] { return RunHex(cli, *args); }, &args->device};
}

}  // namespace tessaly::cli
