// tessaly_sign_package: makes the maker's update signing key and signs
// update packages with it (Ed25519, libsodium).
//   tessaly_sign_package keygen SECRET_KEY_FILE   writes the secret key (mode 0600)
//                                                 and prints the public key in hex
//   tessaly_sign_package sign SECRET_KEY_FILE PACKAGE
//                                                 writes PACKAGE.sig (64 bytes)
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// A file that cannot be opened gives an empty vector, not an error, so the caller has to judge the
// result by its size.
std::vector<unsigned char> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const unsigned char* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(file);
}

int Usage() {
  std::fprintf(stderr, "usage: tessaly_sign_package keygen SECRET_KEY_FILE\n"
                       "       tessaly_sign_package sign SECRET_KEY_FILE PACKAGE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // sodium_init returns 1 when the library is already set up, so only a negative value is a
  // failure.
  if (sodium_init() < 0) return 1;
  if (argc == 3 && std::string(argv[1]) == "keygen") {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    ::umask(077);
    // The mask has to be set before the file is created: it takes the group and other bits from
    // the new file's mode, 0666 becoming 0600.
    if (!WriteFile(argv[2], sk, sizeof sk)) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
    // Two hex digits for each key byte plus the closing zero: 32 bytes need 65 characters.
    char hex[2 * sizeof pk + 1];
    sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
    std::printf("%s\n", hex);
    // Unlike a plain memset before return, sodium_memzero is not optimised away.
    sodium_memzero(sk, sizeof sk);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "sign") {
    std::vector<unsigned char> sk = ReadFile(argv[2]);
    // The length is the only test of the key; a missing file, read as empty, ends here too.
    if (sk.size() != crypto_sign_SECRETKEYBYTES) {
      std::fprintf(stderr, "%s is not a secret key made by keygen\n", argv[2]);
      return 1;
    }
    std::vector<unsigned char> package = ReadFile(argv[3]);
    unsigned char signature[crypto_sign_BYTES];
    // The length pointer may be null because a detached signature has the fixed size
    // crypto_sign_BYTES.
    crypto_sign_detached(signature, nullptr, package.data(), package.size(), sk.data());
    sodium_memzero(sk.data(), sk.size());
    const std::string out = std::string(argv[3]) + ".sig";
    if (!WriteFile(out, signature, sizeof signature)) {
      std::fprintf(stderr, "cannot write %s\n", out.c_str());
      return 1;
    }
    std::printf("%s\n", out.c_str());
    return 0;
  }
  return Usage();
}
