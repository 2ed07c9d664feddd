// Numeric options: whole numbers of bytes, sectors or ids. Negative, signed,
// non-numeric and out-of-range texts are refused by the parser (exit 2, one
// line) instead of wrapping to a huge value.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace tessaly::cli {

// A validator accepting only decimal digits whose value fits in 64 bits.
CLI::Validator UnsignedNumber();

}  // namespace tessaly::cli
