// Names of saved files and folders: damaged-name repair, the checks that keep
// a name a single path component, shortening to the target's name length and
// the "#%d" same-name variants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly {

// True for a character the target cannot take in a name: / \ : * ? " < > |
// and control characters.
bool IsDamagedNameUnit(char16_t unit);
// True when the name holds a damaged character or an unpaired surrogate.
bool IsDamagedName(std::u16string_view name);
// Replaces each damaged character and each unpaired surrogate by "#".
std::u16string RepairName(std::u16string name);

// A node name turned into one path component of the target.
struct TargetName {
  bool ok = false;
  std::string component;  // UTF-8, at most the target's name length; valid when ok
  std::string shown;      // the name as shown in messages (U+FFFD for unpaired surrogates)
  std::string reason;     // why the name cannot be used, when !ok
  bool damaged = false;   // refused only because it is damaged and repair was not chosen
};

// Repairs the name when `repair` is set; refuses a damaged name otherwise, and
// always refuses an empty name, "." and "..". A name longer than the target
// allows is shortened, keeping its extension.
TargetName MakeTargetName(const std::u16string& name, bool repair);

// The n-th same-name variant: "#n" before the extension (split at the last
// "."), or at the end of a name without one, shortened to fit.
std::string VariantName(const std::string& component, uint32_t n);

// Cuts `base` + `tag` + `extension` to `limit` bytes by shortening the base at
// a UTF-8 character boundary; the extension goes too when it leaves no room.
std::string FitName(std::string_view base, std::string_view tag, std::string_view extension, size_t limit);

}  // namespace tessaly
