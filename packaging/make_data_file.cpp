// Writes the data file that sits beside the desktop programs: a block of
// 140,555 bytes whose u32 at 140547 is the installed version (1.23 is 123)
// and whose u32 at 140551 is the product identifier, both little-endian.
// The desktop program shows the version from it and the updater replaces it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_data_file OUTPUT VERSION PRODUCT_ID\n");
    return 2;
  }
  constexpr std::size_t kSize = 140555;
  constexpr std::size_t kVersionOffset = 140547;
  constexpr std::size_t kProductOffset = 140551;
  std::vector<unsigned char> bytes(kSize, 0);
  auto put_u32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  put_u32(kVersionOffset, static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  put_u32(kProductOffset, static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
