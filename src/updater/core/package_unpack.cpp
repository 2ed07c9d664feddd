#include "updater/core/package_unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "updater/common/product_files.h"
#include "updater/core/rar4_checksums.h"

namespace tessaly::update {

namespace fs = std::filesystem;

namespace {

constexpr char kStagingName[] = ".TessalyForUpdate.staging";
// Where the files an install replaces wait until every new file is in place.
constexpr char kPreviousName[] = ".TessalyForUpdate.previous";
// What one package may unpack to: far above any real package, far below a
// full disk.
constexpr uint64_t kUnpackedMaxBytes = 4ull << 30;
constexpr size_t kMaxEntries = 100000;

archive* OpenPackage(const std::string& path) {
  archive* reader = archive_read_new();
  if (!reader) return nullptr;
  archive_read_support_format_rar(reader);
  archive_read_support_format_rar5(reader);
  if (archive_read_open_filename(reader, path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    archive_read_free(reader);
    return nullptr;
  }
  return reader;
}

// The list pass: every header can be read to the end of the archive.
bool ListPackage(const std::string& path) {
  archive* reader = OpenPackage(path);
  if (!reader) return false;
  archive_entry* entry = nullptr;
  bool ok = true;
  size_t entries = 0;
  for (;;) {
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN || ++entries > kMaxEntries || archive_read_data_skip(reader) < ARCHIVE_WARN) {
      ok = false;
      break;
    }
  }
  archive_read_free(reader);
  return ok;
}

// Writes the entry's data to `target`; when `expected` is given (a RAR 4
// entry), the data must have the size and checksum its header records.
bool WriteEntry(archive* reader, const fs::path& target, uint64_t* unpacked, const Rar4FileChecksum* expected) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  uint32_t crc = 0;
  for (;;) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    // A warning is a failure too: libarchive reports an entry whose data
    // does not match its checksum as one.
    if (status != ARCHIVE_OK) return false;
    if (offset != written) return false;  // stored RAR entries are never sparse
    *unpacked += size;
    if (*unpacked > kUnpackedMaxBytes) return false;
    out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
    if (!out) return false;
    if (expected != nullptr) crc = Crc32(crc, block, size);
    written += static_cast<la_int64_t>(size);
  }
  out.close();
  if (expected != nullptr && (static_cast<uint64_t>(written) != expected->unpackedSize || crc != expected->crc32))
    return false;
  return static_cast<bool>(out);
}

// Executable when the archive says so or the file it replaces is.
void SetMode(const fs::path& staged, const fs::path& installed, mode_t entryMode) {
  std::error_code ec;
  bool executable = (entryMode & 0111) != 0;
  const fs::file_status current = fs::status(installed, ec);
  if (!ec && fs::is_regular_file(current) && (current.permissions() & fs::perms::owner_exec) != fs::perms::none)
    executable = true;
  const fs::perms mode = executable ? fs::perms(0755) : fs::perms(0644);
  fs::permissions(staged, mode, fs::perm_options::replace, ec);
}

}  // namespace

std::string UnpackedName(const std::string& entryName) {
  const size_t last = entryName.find_last_of("/\\");
  if (last == std::string::npos || last == 0) return "";
  std::string name = entryName.substr(last + 1);
  if (name.empty() || name == "." || name == ".." || name == kStagingName || name == kPreviousName) return "";
  if (name == kDataFileName) return kDataFileBackupName;
  return name;
}

bool StagePackage(const std::string& archivePath, const std::string& programFolder, StagedPackage* staged) {
  staged->names.clear();
  staged->folder = (fs::path(programFolder) / kStagingName).string();
  if (!ListPackage(archivePath)) return false;
  std::error_code ec;
  fs::remove_all(staged->folder, ec);
  if (!fs::create_directory(staged->folder, ec)) return false;

  archive* reader = OpenPackage(archivePath);
  if (!reader) {
    DiscardStaged(*staged);
    return false;
  }
  // A RAR 4 package's recorded checksums, one per entry in order.
  std::vector<Rar4FileChecksum> checksums;
  const bool rar4 = ReadRar4FileChecksums(archivePath, &checksums);
  bool ok = true;
  uint64_t unpacked = 0;
  std::set<std::string> names;
  archive_entry* entry = nullptr;
  for (size_t entries = 0;; ++entries) {
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN || entries >= kMaxEntries) {
      ok = false;
      break;
    }
    // Every entry of a RAR 4 package has its file header; a package whose
    // headers do not match libarchive's entries cannot be checked.
    if (rar4 && entries >= checksums.size()) {
      ok = false;
      break;
    }
    const Rar4FileChecksum* expected = rar4 ? &checksums[entries] : nullptr;
    const char* path = archive_entry_pathname(entry);
    const std::string name = (path && archive_entry_filetype(entry) == AE_IFREG) ? UnpackedName(path) : "";
    if (name.empty()) continue;  // folders, links, root entries and unsafe names
    const fs::path target = fs::path(staged->folder) / name;
    // A failed entry does not stop the pass; it only keeps the package from being installed.
    if (!WriteEntry(reader, target, &unpacked, expected)) {
      ok = false;
      continue;
    }
    SetMode(target, fs::path(programFolder) / name, archive_entry_perm(entry));
    names.insert(name);
  }
  archive_read_free(reader);
  staged->names.assign(names.begin(), names.end());
  if (!ok) DiscardStaged(*staged);
  return ok;
}

bool InstallStaged(const StagedPackage& staged, const std::string& programFolder) {
  const fs::path folder(programFolder);
  const fs::path previous = folder / kPreviousName;
  std::error_code ec;
  // Only files are replaced: a folder or link under an entry's name stops
  // the install before anything moves.
  for (const std::string& name : staged.names) {
    const fs::file_status current = fs::symlink_status(folder / name, ec);
    if (fs::exists(current) && !fs::is_regular_file(current)) {
      DiscardStaged(staged);
      return false;
    }
  }
  fs::remove_all(previous, ec);
  if (!fs::create_directory(previous, ec)) {
    DiscardStaged(staged);
    return false;
  }
  // Each file replaced is kept aside, so that a rename that fails half way
  // puts the previous installation back whole.
  std::vector<std::string> replaced, placed;
  bool ok = true;
  for (const std::string& name : staged.names) {
    const fs::path target = folder / name;
    if (fs::exists(fs::symlink_status(target, ec))) {
      fs::rename(target, previous / name, ec);
      if (ec) {
        ok = false;
        break;
      }
      replaced.push_back(name);
    }
    fs::rename(fs::path(staged.folder) / name, target, ec);
    if (ec) {
      ok = false;
      break;
    }
    placed.push_back(name);
  }
  bool restored = true;
  if (!ok) {
    for (const std::string& name : placed) fs::remove(folder / name, ec);
    for (const std::string& name : replaced) {
      fs::rename(previous / name, folder / name, ec);
      restored = restored && !ec;
    }
  }
  // Files that could not be put back stay in the previous folder, never deleted.
  if (restored) fs::remove_all(previous, ec);
  DiscardStaged(staged);
  return ok;
}

void DiscardStaged(const StagedPackage& staged) {
  std::error_code ec;
  if (!staged.folder.empty()) fs::remove_all(staged.folder, ec);
}

}  // namespace tessaly::update
