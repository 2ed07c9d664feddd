// The ten list records of a scan information file as one table: for each, its
// tag, the types of its entry fields, how a device's entries are listed for
// writing and how a parsed entry is stored. Writer and reader both work from
// this table, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/device/device_info.h"

namespace tessaly::scaninfo {

enum class FieldType : uint8_t {
  Signed64,     // "%I64d"; unsigned 64-bit offsets travel as their two's complement
  Unsigned64,   // "%I64u"
  Unsigned32,   // "%I32u"
  SmallSigned,  // "%d" of a byte-sized field (kinds, origin, spare byte)
  Text,         // written as it is, never quoted
};

// One field of an entry. Numbers of every type sit in `number` (a Signed64 or
// SmallSigned value as its two's complement); texts in `text`.
struct FieldValue {
  uint64_t number = 0;
  std::u16string_view text;
};

using EntryEmitter = std::function<void(const FieldValue* values)>;

struct ListRecord {
  std::u16string_view tag;
  std::span<const FieldType> fields;
  // Calls `emit` once per entry, in container order.
  void (*forEachEntry)(const DeviceInfo& device, const EntryEmitter& emit);
  // Stores one parsed entry; an entry whose key the device already holds is
  // dropped (the device's data wins), except where the container allows
  // repeated keys or the record has no key.
  void (*store)(DeviceInfo& device, const FieldValue* values);
  // True when every entry goes out in a write of its own.
  bool writeEachEntry = false;
};

// The list records in file order.
std::span<const ListRecord> ListRecords();
// The record with this tag, or nullptr.
const ListRecord* FindListRecord(std::u16string_view tag);

// Appends a field in its written form, followed by ";".
void AppendField(std::u16string& out, FieldType type, const FieldValue& value);
// Converts the text of one field (without its ";"); false when it is not a
// valid value of its type (no digits, a stray character, out of range).
bool ParseField(std::u16string_view text, FieldType type, FieldValue* value);

// Decimal numbers in UTF-16 text.
void AppendSigned(std::u16string& out, int64_t value);
void AppendUnsigned(std::u16string& out, uint64_t value);
bool ParseSigned(std::u16string_view text, int64_t* value);
bool ParseUnsigned(std::u16string_view text, uint64_t max, uint64_t* value);

}  // namespace tessaly::scaninfo
