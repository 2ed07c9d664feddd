// The package's authenticity: an Ed25519 signature of the whole package
// file, published beside it on the update server, checked against the
// maker's public key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::update {

constexpr size_t kSignatureBytes = 64;
constexpr size_t kPublicKeyBytes = 32;
constexpr uint64_t kPackageMaxBytes = 1ull << 30;  // 1 GiB

using PublicKey = std::array<unsigned char, kPublicKeyBytes>;

// 64 hexadecimal digits as a key; nothing for any other text.
std::optional<PublicKey> PublicKeyFromHex(const std::string& hex);
// TESSALY_UPDATE_PUBKEY when set (a malformed value matches no signature),
// else the key built into the program.
std::optional<PublicKey> UpdatePublicKey();

// True when `signaturePath` holds exactly one Ed25519 signature of the
// whole file `packagePath` by `key`.
bool PackageSignatureValid(const std::string& packagePath, const std::string& signaturePath, const PublicKey& key);

}  // namespace tessaly::update
