// `tessaly cat DEVICE PART PATH [--id ID] [--fat-loop]`: the bytes that
// `save` would write for that file, on stdout, with no size cap.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>

#include "cli/number_option.h"
#include "cli/commands.h"
#include "cli/mount_argument.h"
#include "engine/fs/node_path.h"
#include "engine/output/volume_output.h"
#include "engine/output/output_target.h"

namespace tessaly::cli {
namespace {

// Resolves a path in a mounted partition to exactly one file and streams its data to stdout.
// Mounting comes first, then the path lookup, which can give several entries, then the choice by
// id and the check of its kind. Nothing is written until these steps succeed, and the outcome of
// the write is then mapped to an exit status.
struct CatArgs {
  std::string device;
  std::string part;
  std::string path;
  // Optional rather than 0 by default, so that --id 0 is a real choice and differs from no --id.
  std::optional<uint64_t> id;
  bool fatLoop = false;
};

int RunCat(Cli& cli, const CatArgs& args) {
  MountedArgument m;
  if (int status = MountArgument(cli, args.device, args.part, args.fatLoop, "cancelled while mounting " + args.part, m);
      status != ExitDone)
    return status;
  MountedVolume& volume = *m.volume;
  const std::vector<NodeAtPath> matches = FindPath(volume, args.path);
  if (matches.empty()) return cli.Fail(ExitFailed, "PATH not found: " + args.path);
  NodeRef node;
  // The id is compared only with the entries found at this path, so an id that exists elsewhere in
  // the volume is refused. The node stays empty when none matches.
  if (args.id) {
    for (const NodeAtPath& e : matches)
      if (NodeId(volume, e.node) == *args.id) node = e.node;
    if (!node) return cli.Fail(ExitFailed, "id " + std::to_string(*args.id) + " is not an entry of " + args.path);
  } else if (matches.size() > 1) {
    // With two matches, ids 12 and 57, the message lists "12, 57", ready for a second run with
    // --id.
    std::string list;
    for (const NodeAtPath& e : matches) list += (list.empty() ? "" : ", ") + std::to_string(NodeId(volume, e.node));
    return cli.Fail(ExitUsage, args.path + " names " + std::to_string(matches.size()) + " entries (ids " + list +
                                   "): pick one with --id");
  } else {
    node = matches.front().node;
  }
  if (node.Kind() != File && node.Kind() != DeletedFile) return cli.Fail(ExitFailed, args.path + " is not a file");
  const uint8_t options = SaveOptionsFor(*m.partition, false, false);
  StreamSink sink(static_cast<int>(StandardStream::Output));
  std::string why;
  bool readErrors = false;
  const bool ok = WriteFileData(volume, node, options, sink, &why, &readErrors);
  // Cancellation is tested first, so it is reported as such whatever the write returned.
  if (IsCancelRequested()) return cli.Fail(ExitCancelled, "cancelled");
  // rfind with position 0 is a starts-with test. The exit status hangs on this wording: a reason
  // beginning "cannot write" is a failure, while others count as partial output. Changing the
  // message in the writer changes the status here.
  if (!ok && why.rfind("cannot write", 0) == 0) return cli.Fail(ExitFailed, why);
  if (!ok) return cli.Fail(ExitPartial, args.path + ": " + why);
  if (readErrors) return cli.Fail(ExitPartial, args.path + ": some parts could not be read and are zeros");
  return ExitDone;
}

}  // namespace

Command AddCatCommand(CLI::App& app, Cli& cli) {
  CLI::App* sub = app.add_subcommand("cat", "write the bytes of one file to stdout");
  auto args = std::make_shared<CatArgs>();
  sub->add_option("DEVICE", args->device, "image file, block device, disk:N or raid")->required();
  sub->add_option("PART", args->part, "partition name or #N")->required();
  sub->add_option("PATH", args->path, "the file, e.g. Root/docs/a.txt")->required();
  sub->add_option("--id", args->id, "pick one entry when PATH names several (ids as ls shows them)")->check(UnsignedNumber());
  sub->add_flag("--fat-loop", args->fatLoop, "FAT32: follow deleted directories in detail (loop processing)");
  return {sub, [&cli, args] { return RunCat(cli, *args); }, &args->device};
}

}  // namespace tessaly::cli
