/*
 * Writes text and 16-bit integers at given offsets of a record string and reads them back. Writers
 * and field readers first clip the field to the bytes the record has, so a write never changes its
 * length. Text readers return views into the caller's bytes, which must outlive them.
 */
#include "text/record.h"

#include <algorithm>

namespace telvaro {

namespace {

// The part of [offset, offset + width) that lies inside a record of `size` bytes.
std::size_t widthInside(std::size_t size, std::size_t offset, std::size_t width) {
  // Tested first because size - offset is unsigned and would wrap; size 128, offset 120, width 20
  // gives 8.
  return offset >= size ? 0 : std::min(width, size - offset);
}

}  // namespace

std::string blankRecord() {
  return std::string(recordLength, ' ');
}

void putText(std::string& record, std::size_t offset, std::size_t width, std::string_view text) {
  const std::size_t room = widthInside(record.size(), offset, width);
  if (room == 0) return;
  const std::size_t used = std::min(room, text.size());
  record.replace(offset, used, text.substr(0, used));
  record.replace(offset + used, room - used, room - used, ' ');
}

void putRightJustified(std::string& record, std::size_t offset, std::size_t width,
                       std::string_view text) {
  const std::size_t room = widthInside(record.size(), offset, width);
  if (room == 0) return;
  const std::size_t used = std::min(room, text.size());
  // "300" in a field of 5 gets two blanks here, then its digits at offset + 2.
  record.replace(offset, room - used, room - used, ' ');
  record.replace(offset + room - used, used, text.substr(text.size() - used));
}

void putInt16(std::string& record, std::size_t offset, std::uint16_t value) {
  // An integer that does not fit whole is not written at all.
  if (widthInside(record.size(), offset, 2) < 2) return;
  record[offset] = static_cast<char>(value & 0xff);
  record[offset + 1] = static_cast<char>(value >> 8);
}

std::string_view fieldAt(std::string_view record, std::size_t offset, std::size_t width) {
  // The start is clamped too, since substr throws when it lies past the end.
  return record.substr(std::min(offset, record.size()), widthInside(record.size(), offset, width));
}

std::uint16_t int16At(std::string_view record, std::size_t offset) {
  std::string_view bytes = fieldAt(record, offset, 2);
  if (bytes.size() < 2) return 0;
  // Through uint8_t, because a signed char above 127 would spread its sign bits over the high
  // byte.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[0]) |
                                    static_cast<std::uint8_t>(bytes[1]) << 8);
}

std::string_view leadingPart(std::string_view field, std::size_t length) {
  return field.substr(0, std::min(length, field.size()));
}

std::string_view trailingPart(std::string_view field, std::size_t length) {
  const std::size_t n = std::min(length, field.size());
  return field.substr(field.size() - n);
}

}  // namespace telvaro
