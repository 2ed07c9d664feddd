// What the desktop program and the updater share about the installation:
// the data file "TesalyForImage.dll" with the installed version and the
// product identifier, the product names, and the update settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::update {

constexpr char kDataFileName[] = "TesalyForImage.dll";
// The package's copy of the data file is unpacked under this name, so the
// installed data file keeps its values.
constexpr char kDataFileBackupName[] = "TessalyForImage.bak";
constexpr char kDescriptorName[] = "Tessaly.ini";
constexpr char kUpdaterName[] = "TessalyForUpdate";
constexpr uint64_t kVersionOffset = 140547;    // u32 little-endian
constexpr uint64_t kProductIdOffset = 140551;  // u32 little-endian
constexpr uint32_t kProductId = 1;

// The u32 little-endian value at `offset` of the data file in `folder`.
std::optional<uint32_t> ReadDataFileValue(const std::string& folder, uint64_t offset);
// Writes a u32 little-endian value at `offset` of the existing data file
// (never creates or truncates it).
bool WriteDataFileValue(const std::string& folder, uint64_t offset, uint32_t value);

// The product names 1 to 12; empty for any other identifier.
std::string ProductName(uint32_t productId);
// The package file "<name>.rar"; empty when the product has no name.
std::string PackageName(uint32_t productId);
// The main program's file name in the program folder; empty when unnamed.
std::string ExecutableName(uint32_t productId);

// "%I32u" with a "." before the last two digits (123 -> "1.23"), "未知"
// below three digits.
std::string VersionText(uint32_t version);

// The update server: TESSALY_UPDATE_URL, else the built-in address.
std::string UpdateServerUrl();
// Seconds without a byte after which a download ends: TESSALY_UPDATE_TIMEOUT,
// else 30.
uint32_t UpdateStallSeconds();

}  // namespace tessaly::update
