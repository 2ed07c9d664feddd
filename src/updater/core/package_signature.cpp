/*
 * Checks a downloaded package against a detached Ed25519 signature with libsodium. The key arrives
 * as hex text from the environment or the build and is decoded strictly. Both files are then read
 * whole into memory, each under a size cap, before the one verifying call.
 */
#include "updater/core/package_signature.h"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#ifndef TESSALY_UPDATE_PUBKEY_BUILTIN
#define TESSALY_UPDATE_PUBKEY_BUILTIN ""
#endif

namespace tessaly::update {

namespace {

bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::vector<unsigned char>* bytes) {
  // Opening at the end makes tellg the file's size, so an oversized file is refused before memory
  // is reserved for it.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > maxBytes) return false;
  bytes->resize(static_cast<size_t>(size));
  file.seekg(0);
  return size == 0 || static_cast<bool>(file.read(reinterpret_cast<char*>(bytes->data()), size));
}

}  // namespace

std::optional<PublicKey> PublicKeyFromHex(const std::string& hex) {
  PublicKey key{};
  size_t length = 0;
  const char* end = nullptr;
  // Decoding stops at the first non-hex character, so 62 digits followed by "zz" give only 31
  // bytes and are refused.
  if (hex.size() != 2 * kPublicKeyBytes ||
      sodium_hex2bin(key.data(), key.size(), hex.c_str(), hex.size(), nullptr, &length, &end) != 0 ||
      length != kPublicKeyBytes || end != hex.c_str() + hex.size())
    return std::nullopt;
  return key;
}

std::optional<PublicKey> UpdatePublicKey() {
  const char* fromEnvironment = std::getenv("TESSALY_UPDATE_PUBKEY");
  return PublicKeyFromHex(fromEnvironment && *fromEnvironment ? fromEnvironment : TESSALY_UPDATE_PUBKEY_BUILTIN);
}

bool PackageSignatureValid(const std::string& packagePath, const std::string& signaturePath, const PublicKey& key) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return false;
  std::vector<unsigned char> signature, package;
  // The cap refuses 65 bytes, the size test 63.
  if (!ReadWholeFile(signaturePath, kSignatureBytes, &signature) || signature.size() != kSignatureBytes) return false;
  if (!ReadWholeFile(packagePath, kPackageMaxBytes, &package)) return false;
  return crypto_sign_verify_detached(signature.data(), package.data(), package.size(), key.data()) == 0;
}

}  // namespace tessaly::update
