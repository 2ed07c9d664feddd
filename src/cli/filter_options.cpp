/*
 * Turns the filter words of a command line into settings for the engine's filter. The work is
 * split in two: AddFilterOptions binds the options to a FilterArgs that the parser fills, and
 * BuildFilterSettings reads it once the partition is known, because the date bounds are computed
 * for that partition. Sizes are therefore checked while parsing, dates only in the second step.
 */
#include "cli/number_option.h"
#include "cli/filter_options.h"

#include <CLI/CLI.hpp>
#include <tuple>

#include "engine/fs/mount.h"
#include "engine/text/text_convert.h"

namespace tessaly::cli {
namespace {

// "YYYY-MM-DD" naming a real calendar day (Gregorian leap rule).
bool IsCalendarDate(const std::string& text) {
  // The shape is tested first: with ten characters, two dashes and digits elsewhere, the std::stoi
  // calls below cannot throw.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // 2000-02-29 passes by the 400 rule; 1900-02-29 fails, as 29 exceeds 28.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

// The parser keeps references into `args`, so it must outlive the parse.
void AddFilterOptions(CLI::App& command, FilterArgs& args) {
  command.add_flag("--no-deleted", args.noDeleted, "leave out deleted files and folders");
  command.add_flag("--no-normal", args.noNormal, "leave out live files and folders");
  command.add_option("--min-size", args.minSize, "smallest file size in bytes (folders are not tested)")->check(UnsignedNumber());
  command.add_option("--max-size", args.maxSize, "largest file size in bytes (folders are not tested)")->check(UnsignedNumber());
  command.add_option("--from", args.from, "earliest modification day, YYYY-MM-DD");
  command.add_option("--to", args.to, "latest modification day, YYYY-MM-DD");
  CLI::Option* ext = command.add_option("--ext", args.ext, "extension, ignoring case");
  CLI::Option* name = command.add_option("--name", args.name, "whole name, ignoring case");
  CLI::Option* contains = command.add_option("--name-contains", args.nameContains, "part of the name, ignoring case");
  // An exclusion works in both directions, so these three cover every pair and at most one name
  // mode gets through.
  ext->excludes(name)->excludes(contains);
  name->excludes(contains);
}

// Fills a local copy and assigns it at the end, so a bad date leaves *settings untouched.
int BuildFilterSettings(Cli& cli, const FilterArgs& args, const PartitionInfo& partition, FilterSettings* settings) {
  FilterSettings s;
  if (args.Active()) s.generation = 1;
  if (args.noDeleted) s.settingsByte &= static_cast<uint8_t>(~kShowDeletedBit);
  if (args.noNormal) s.settingsByte &= static_cast<uint8_t>(~kShowNormalBit);
  if (args.minSize) s.sizeMin = *args.minSize;
  if (args.maxSize) s.sizeMax = *args.maxSize;
  for (const auto& [text, upper, option] :
       {std::tuple{&args.from, false, "--from"}, std::tuple{&args.to, true, "--to"}}) {
    if (text->empty()) continue;
    // --from sets the lower bound, --to the upper one; an option not given keeps the default of
    // FilterSettings.
    uint64_t* bound = upper ? &s.dateMax : &s.dateMin;
    if (!IsCalendarDate(*text) || !FilterDateBound(partition, *text, upper, bound))
      return cli.Fail(ExitUsage, std::string("bad date for ") + option + ": " + *text + " (expected YYYY-MM-DD)");
  }
  if (!args.ext.empty()) {
    s.nameMode = NameExtension;
    // "--ext .jpg" means the same as "--ext jpg".
    s.pattern = Utf8ToWide(args.ext[0] == '.' ? args.ext.substr(1) : args.ext);
  } else if (!args.name.empty()) {
    s.nameMode = NameExact;
    s.pattern = Utf8ToWide(args.name);
  } else if (!args.nameContains.empty()) {
    s.nameMode = NameContains;
    s.pattern = Utf8ToWide(args.nameContains);
  }
  *settings = s;
  return ExitDone;
}

}  // namespace tessaly::cli
