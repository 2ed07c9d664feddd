// The text helpers that turn disk bytes and operator input into texts: code
// page conversion (byte 0 picks one of several code pages), FAT short and
// long names, safe file names, DOS and FILETIME dates, filter date bounds,
// and PATH escaping. The rest of the input is the text under test. Traps:
// converted text that is not valid UTF-8 (JSON output and terminals rely on
// it), and a name that does not survive PATH escaping and splitting.
#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/fat_names.h"
#include "engine/fs/filter.h"
#include "engine/fs/node_path.h"
#include "engine/text/date_text.h"
#include "engine/text/safe_name.h"
#include "engine/text/size_text.h"
#include "engine/text/text_convert.h"
#include "fuzz_image.h"

using namespace tessaly;

namespace {

bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

uint64_t Le(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kCodePages[] = {"CP936", "CP437", "CP850", "CP1252", "CP1251", "CP932", "CP949", "CP950",
                                           "UTF-8", "ISO-8859-1", "CP866", "CP874", "BIG5-HKSCS", "GB18030",
                                           "SHIFT_JIS", "EUC-KR"};
  SetAnsiCodePage(kCodePages[data[0] % std::size(kCodePages)]);
  ++data;
  --size;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Code page bytes, as short names and ANSI texts are read.
  const std::string utf8 = AnsiToUtf8(bytes);
  if (!IsValidUtf8(utf8)) __builtin_trap();
  const std::u16string wide = AnsiToWide(bytes.data(), bytes.size());
  if (!IsValidUtf8(WideToUtf8(wide))) __builtin_trap();

  // Names as a FAT directory entry holds them.
  uint8_t entry[fat::kEntrySize] = {};
  std::memcpy(entry, data, std::min(size, sizeof entry));
  const ByteView view(entry, sizeof entry);
  const std::u16string shortName = fat::ShortName(view);
  if (!IsValidUtf8(WideToUtf8(shortName))) __builtin_trap();
  fat::ShortNameText(fat::ShortNameBytes(view));
  const std::u16string longPiece = fat::LongNamePiece(view);

  // UTF-16 names as disks hold them (an odd last byte is dropped).
  std::u16string name;
  for (size_t i = 0; i + 1 < size; i += 2) name.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const std::string shown = WideToUtf8(name);
  if (!IsValidUtf8(shown)) __builtin_trap();
  SafeFileName(name);
  SafeFileName(shown);
  if (!name.empty() && !HasUnpairedSurrogate(name)) {
    const std::vector<std::u16string> parts = SplitPath(EscapePathName(name));
    if (parts.size() != 1 || parts[0] != name) __builtin_trap();
  }
  SplitPath(bytes);
  NamesEqualIgnoringCase(name, longPiece);
  FilterSettings settings;
  settings.nameMode = static_cast<uint8_t>(size % 4);
  settings.pattern = longPiece;
  NamePasses(settings, name);

  // Dates and sizes from any bits.
  uint8_t word[16] = {};
  std::memcpy(word, data, std::min(size, sizeof word));
  DosDateTimeText(static_cast<uint16_t>(Le(word, 2)), static_cast<uint16_t>(Le(word + 2, 2)));
  FileTimeText(Le(word + 4, 8));
  SizeText(Le(word + 8, 8));
  SizeBound(Le(word, 8), word[8] % 5);
  uint64_t bound = 0;
  const std::string text(bytes);
  for (bool ntfs : {false, true})
    for (bool upper : {false, true}) DateBoundFromText(text, ntfs, upper, &bound);
  return 0;
}
