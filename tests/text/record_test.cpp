// The 128-byte record codec: fields at their offsets, and reads that never leave them.
#include "text/record.h"

#include <gtest/gtest.h>

namespace telvaro {
namespace {

TEST(Record, WritersPutEachFieldInItsPlace) {
  std::string rec = blankRecord();
  ASSERT_EQ(rec.size(), 128u);
  putText(rec, 0, 24, "Home BBS");
  putRightJustified(rec, 24, 36, "555-1234");
  putInt16(rec, 60, 8);
  putRightJustified(rec, 62, 4, "300");
  putText(rec, 99, 3, "toolong");
  putInt16(rec, 102, 0x1234);
  EXPECT_EQ(rec.substr(0, 24), "Home BBS" + std::string(16, ' '));
  EXPECT_EQ(rec.substr(24, 36), std::string(28, ' ') + "555-1234");
  EXPECT_EQ(rec.substr(60, 2), std::string("\x08\x00", 2));
  EXPECT_EQ(rec.substr(62, 4), " 300");
  EXPECT_EQ(rec.substr(99, 3), "too");
  EXPECT_EQ(rec.substr(102, 2), "\x34\x12");
  EXPECT_EQ(rec.substr(104), std::string(24, ' '));
  // A right-justified text longer than its field keeps its end.
  putRightJustified(rec, 62, 4, "19200");
  EXPECT_EQ(rec.substr(62, 4), "9200");
  // Nothing is written past the record.
  putText(rec, 126, 5, "abcde");
  putInt16(rec, 127, 7);
  putRightJustified(rec, 200, 4, "x");
  EXPECT_EQ(rec.size(), 128u);
  EXPECT_EQ(rec.substr(126), "ab");
}

TEST(Record, ReadersStayInsideTheFieldAndTheRecord) {
  std::string rec = blankRecord();
  putRightJustified(rec, 24, 36, "555-1234");
  putInt16(rec, 60, 8);
  EXPECT_EQ(trailingPart(fieldAt(rec, 24, 36), int16At(rec, 60)), "555-1234");
  // A damaged length never reads past the field.
  putInt16(rec, 60, 0xffff);
  EXPECT_EQ(trailingPart(fieldAt(rec, 24, 36), int16At(rec, 60)).size(), 36u);
  EXPECT_EQ(leadingPart("abc", 99), "abc");
  EXPECT_EQ(leadingPart("abc", 2), "ab");
  // A short record (the end of a short file) reads as blank text and zero integers.
  const std::string shortRecord = rec.substr(0, 61);
  EXPECT_EQ(fieldAt(shortRecord, 24, 36).size(), 36u);
  EXPECT_EQ(fieldAt(shortRecord, 62, 4), "");
  EXPECT_EQ(int16At(shortRecord, 60), 0);
  EXPECT_EQ(int16At(shortRecord, 200), 0);
  EXPECT_EQ(fieldAt("", 0, 10), "");
}

}  // namespace
}  // namespace telvaro
