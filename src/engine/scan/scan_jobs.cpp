/*
 * Starts a deep scan or loads stored scan information, handing both the same assembly step. For a
 * scan, ScanDevice calls the hooks set here after its last chunk, first the information file, then
 * the assembly.
 */
#include "engine/scan/scan_jobs.h"

#include "engine/scan/assemble.h"
#include "engine/scan/scan.h"

namespace tessaly {

namespace {
void Assemble(DeviceHandle& handle, const ScanContext& context) {
  // The copy is modifiable but still points to the same device.
  ScanContext copy = context;
  AssembleScanResult(handle, copy);
}
}  // namespace

bool RunDeepScan(const ScanContext& context, uint64_t start, uint64_t length, ScanOptions options,
                 const std::string& infoPath, bool overwrite, bool* infoWritten) {
  // Cleared first because the hook does not run without ScanSaveInfo, a path or an opened device.
  if (infoWritten) *infoWritten = false;
  ScanHooks hooks;
  hooks.assemble = Assemble;
  hooks.writeScanInfo = [overwrite, infoWritten](const ScanContext& c, const std::string& path) {
    const bool written = WriteScanInfo(c, path, overwrite);
    // ScanDevice ignores the hook's return value, so the outcome leaves through this pointer.
    if (infoWritten) *infoWritten = written;
    return written;
  };
  return ScanDevice(context, infoPath, start, length, options, hooks);
}

ScanInfoLoad LoadScanInfo(const ScanContext& context, const std::string& path) {
  return ReadScanInfo(context, path, Assemble);
}

}  // namespace tessaly
