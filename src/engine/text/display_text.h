// Texts read from a disk (names, labels, identity strings) shown on a
// terminal or in a text log: nothing in them may move the cursor, recolour
// the screen or ring the bell.
#pragma once

#include <string>
#include <string_view>

namespace tessaly {

// `utf8` with every control character (C0, DEL, C1), every bidirectional
// control (U+061C, U+200E/F, U+202A-202E, U+2066-2069) and every byte that is not
// part of a well-formed UTF-8 character replaced by "?". Tabs and line breaks
// are controls too: a text shown in a column or on one log line stays there.
std::string DisplayText(std::string_view utf8);

}  // namespace tessaly
