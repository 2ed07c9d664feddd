// `tessaly raid-layout --members N --type T --rotation R --block SIZE
// [--offset BYTES] [--hp-cycle N] --out FILE.tsd`: writes a RAID layout file
// from the generators, for --raid-layout.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/number_option.h"
#include "cli/output.h"
#include "cli/output_file.h"
#include "cli/raid_matrix_text.h"
#include "engine/device/raid_form.h"

namespace tessaly::cli {
namespace {

// Converts textual RAID options into table indexes, generates the matrix from them and saves it as
// a layout file. Type, rotation, block size, member count and HP cycle are validated in that
// order, each failure ending the command with a usage error. The output path is checked only once
// the matrix exists, so bad parameters never touch the file. After the save, the same matrix is
// printed as JSON rows or as text.
struct RaidLayoutArgs {
  int members = 0;
  std::string type;
  std::string rotation;
  std::string block;
  std::string offset = "0";
  std::string hpCycle = "16";
  std::string out;
};

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, so a plain char above 127 has to
  // pass through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int TypeIndex(const std::string& text) {
  const std::string t = Lower(text);
  if (t == "raid0") return Raid0;
  if (t == "raid4") return Raid4;
  if (t == "raid5") return Raid5;
  if (t == "raid6") return Raid6;
  // The short name is accepted in any letter case, but the long name from the table has to match
  // exactly.
  if (t == "hp" || text == kRaidTypeNames[RaidHpDoubleCycle]) return RaidHpDoubleCycle;
  return -1;
}

int RotationIndex(const std::string& text) {
  static const char* const kShort[4] = {"ls", "la", "rs", "ra"};
  // The result is an index into kRaidRotationNames, so the short names must stay in the same order
  // as that table.
  for (int i = 0; i < 4; ++i)
    if (Lower(text) == kShort[i] || text == kRaidRotationNames[i]) return i;
  return -1;
}

// "65536", "64K", "64 KB", "1M", "512B": one of the block-size combo's sizes.
int BlockSizeIndex(const std::string& text) {
  size_t i = 0;
  uint64_t v = 0;
  // The bound stops the loop once the value reaches 2^40. The last digit taken can bring it to
  // just under 10 * 2^40, which still fits 64 bits after the largest shift of 20. Digits left over
  // fall into the unit text and are refused there.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v < (uint64_t{1} << 40))
    v = v * 10 + static_cast<uint64_t>(text[i++] - '0');
  if (i == 0) return -1;
  std::string unit = Lower(text.substr(i));
  // One space is allowed between number and unit: "64 KB" leaves " kb", then "kb", and gives 64 <<
  // 10 = 65536. A second space would stay in the unit and be refused.
  if (!unit.empty() && unit[0] == ' ') unit.erase(0, 1);
  if (unit == "k" || unit == "kb" || unit == "kib") v <<= 10;
  else if (unit == "m" || unit == "mb" || unit == "mib") v <<= 20;
  else if (!(unit.empty() || unit == "b")) return -1;
  // Only an exact table size is accepted, with no rounding: "3K" becomes 3072, matches nothing and
  // returns -1.
  for (int index = 0; index < kRaidBlockSizeCount; ++index)
    if (v == RaidBlockSizeBytes(index)) return index;
  return -1;
}

int RunRaidLayout(Cli& cli, const RaidLayoutArgs& args) {
  RaidParameters p;
  p.typeIndex = TypeIndex(args.type);
  if (p.typeIndex < 0) return cli.Fail(ExitUsage, "unknown RAID type " + args.type + " (RAID0, RAID4, RAID5, RAID6, HP)");
  p.rotationIndex = RotationIndex(args.rotation);
  if (p.rotationIndex < 0) return cli.Fail(ExitUsage, "unknown rotation " + args.rotation + " (ls, la, rs, ra)");
  p.blockSizeIndex = BlockSizeIndex(args.block);
  if (p.blockSizeIndex < 0)
    return cli.Fail(ExitUsage, "block size " + args.block + " is not one of 512 B, 1 KB, 2 KB ... 32 MB");
  p.offsetText = args.offset;
  p.hpCycleText = args.hpCycle;
  const int minimum = p.typeIndex == Raid0 ? 2 : 3;
  if (args.members < minimum || args.members > kRaidMaxColumns)
    return cli.Fail(ExitUsage, std::string(kRaidTypeNames[p.typeIndex]) + " takes " + std::to_string(minimum) +
                                   " to " + std::to_string(kRaidMaxColumns) + " members");
  int64_t cycle = 0;
  // Text that does not parse, or a number above the limit, becomes one more than the limit. The
  // cast to int then cannot cut a large value down to one that looks valid, and the range check
  // below refuses it for the HP type.
  if (!ParseRaidDecimal(args.hpCycle, &cycle) || cycle > kRaidMaxRows) cycle = kRaidMaxRows + 1;
  const int hpCycle = static_cast<int>(cycle);
  // Integer division keeps cycle times members within kRaidMaxRows. The member check above has to
  // run first, because it rules out a division by zero. Other types skip this test, so their cycle
  // value is not limited here.
  if (p.typeIndex == RaidHpDoubleCycle && (hpCycle < 1 || hpCycle > kRaidMaxRows / args.members))
    return cli.Fail(ExitUsage, "the HP cycle must be 1 to " + std::to_string(kRaidMaxRows / args.members) + " for " +
                                   std::to_string(args.members) + " members");
  RaidMatrix matrix;
  if (!BuildMatrix(matrix, args.members, p.typeIndex, p.rotationIndex, hpCycle))
    return cli.Fail(ExitUsage, "cannot lay out this matrix");
  if (int status = CheckOutputFile(cli, args.out, ""); status != ExitDone) return status;
  std::string why;
  if (!SaveRaidLayout(args.out, p, matrix, &why)) return cli.Fail(ExitFailed, "cannot write " + args.out + ": " + why);

  if (cli.options.json) {
    Json rows = Json::array();
    for (const auto& row : matrix.rows) rows.push_back(row);
    // The block size is written as a number of bytes, but the offset stays the text the user typed
    // and so appears as a JSON string.
    PrintJsonLine(Json{{"output", args.out},
                       {"members", args.members},
                       {"type", kRaidTypeNames[p.typeIndex]},
                       {"rotation", kRaidRotationNames[p.rotationIndex]},
                       {"blockSize", RaidBlockSizeBytes(p.blockSizeIndex)},
                       {"offset", p.offsetText},
                       {"rows", rows}});
    return ExitDone;
  }
  std::printf("%s: %s %s, %d members, block %s, offset %s, %zu rows\n", args.out.c_str(), kRaidTypeNames[p.typeIndex],
              kRaidRotationNames[p.rotationIndex], args.members, kRaidBlockSizeNames[p.blockSizeIndex],
              p.offsetText.c_str(), matrix.rows.size());
  std::fputs(RaidMatrixText(matrix).c_str(), stdout);
  return ExitDone;
}

}  // namespace

Command AddRaidLayoutCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("raid-layout", "write a RAID layout file (.tsd) from the generators");
  auto args = std::make_shared<RaidLayoutArgs>();
  sub->add_option("--members", args->members, "number of member disks (matrix columns)")->required();
  sub->add_option("--type", args->type, "RAID0, RAID4, RAID5, RAID6 or HP (the HP double cycle)")->required();
  sub->add_option("--rotation", args->rotation, "ls, la, rs or ra (left/right synchronous/asynchronous)")->required();
  sub->add_option("--block", args->block, "block size: 512 B to 32 MB in powers of two (65536, 64K, 64KB ...)")
      ->required();
  // Offset and cycle are kept as strings because RaidParameters carries them as text; the check
  // makes sure at parse time that they are unsigned numbers.
  sub->add_option("--offset", args->offset, "start offset on every member in bytes (default 0)")
      ->check(UnsignedNumber());
  sub->add_option("--hp-cycle", args->hpCycle, "rows per parity position of the HP double cycle (default 16)")
      ->check(UnsignedNumber());
  sub->add_option("--out", args->out, "the layout file to write (never overwritten without --force)")->required();
  return {sub, [&cli, args] { return RunRaidLayout(cli, *args); }, nullptr};
}

}  // namespace tessaly::cli
