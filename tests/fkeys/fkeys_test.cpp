// The function-key table, its file layout and loading telvaro.key from a real directory.
#include "fkeys/fkeys.h"

#include <gtest/gtest.h>

#include "support/scenario.h"

namespace telvaro {
namespace {

// The low byte goes first. The braced return builds the string from two characters, so a zero high
// byte survives: 4 becomes the bytes 04 00.
std::string lengthBytes(int length) {
  return {static_cast<char>(length & 0xff), static_cast<char>(length >> 8)};
}

// The length is taken as raw bytes, independent of the text, so a test can build records whose
// count disagrees with their 126-byte field.
std::string keyRecord(std::string_view field, std::string_view length) {
  std::string rec(field);
  rec.resize(keyTextLength, ' ');
  return rec + std::string(length);
}

TEST(FunctionKeyIndex, FourRangesAndTheirNeighbours) {
  struct Case {
    int code;
    std::optional<int> index;
  } cases[] = {
      {0, {}},
      {key::f1 - 1, {}},
      {key::f1, 1},
      {key::f10, 10},
      {key::f10 + 1, {}},
      {key::shiftF1 - 1, {}},
      {key::shiftF1, 21},
      {key::shiftF10, 30},
      {key::ctrlF1, 31},
      {key::ctrlF10, 40},
      {key::altF1, 11},
      {key::altF10, 20},
      {key::altF10 + 1, {}},
      {255, {}},
      {-1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(functionKeyIndex(c.code), c.index) << c.code;

  FunctionKeyTable table;
  table.text[21] = "shift one";
  table.text[40] = "ctrl ten";
  table.text[11] = "alt one";
  EXPECT_EQ(functionKeyText(table, key::shiftF1), "shift one");
  EXPECT_EQ(functionKeyText(table, key::ctrlF10), "ctrl ten");
  EXPECT_EQ(functionKeyText(table, key::altF1), "alt one");
  EXPECT_EQ(functionKeyText(table, key::f1), "");
  EXPECT_EQ(functionKeyText(table, key::ctrlPrtSc), "");
}

TEST(KeyFileLayout, InitialFileByteForByte) {
  const std::string file = initialKeyFile();
  // 41 records of 128 bytes: the header, then forty keys.
  ASSERT_EQ(file.size(), 5248u);
  // The header's last two bytes are spaces, where a key record holds its binary count.
  EXPECT_EQ(file.substr(0, keyRecordLength), "INITIALIII" + std::string(116, ' ') + "  ");
  for (int k = 1; k <= 40; ++k)
    EXPECT_EQ(file.substr(k * keyRecordLength, keyRecordLength),
              std::string(126, ' ') + std::string(2, '\0'))
        << k;
  EXPECT_EQ(headerKeyRecord(), file.substr(0, keyRecordLength));
}

TEST(KeyFileLayout, RecordsKeepTheirExactText) {
  EXPECT_EQ(encodeKeyRecord("ATZ\r"), keyRecord("ATZ\r", lengthBytes(4)));
  const std::string full(126, 'x');
  EXPECT_EQ(encodeKeyRecord(full), full + lengthBytes(126));
  // The count written is that of the text kept, 126, and not the 200 passed in.
  EXPECT_EQ(encodeKeyRecord(std::string(200, 'y')), std::string(126, 'y') + lengthBytes(126));

  FunctionKeyTable table;
  table.text[1] = "ATZ\r";
  // Padding is also spaces, so only the stored count of 10 lets these two come back.
  table.text[2] = "trailing  ";
  // The explicit 5 is needed: without it the string would end at the leading zero byte.
  table.text[20] = std::string("\0\x1b\xff\r\n", 5);
  table.text[40] = full;
  std::string file = headerKeyRecord();
  // Key k is found by position, at byte k * 128, so records must follow the header in ascending
  // order.
  for (int k = 1; k <= 40; ++k) file += encodeKeyRecord(table.text[k]);
  FunctionKeyTable back;
  ASSERT_TRUE(decodeKeyFile(file, back));
  EXPECT_EQ(back.text, table.text);
}

// Damaged files: every case decodes without reading outside its own record.
TEST(KeyFileLayout, DamagedFilesNeverReadPastARecord) {
  const std::string header = headerKeyRecord();
  // Placed after a record with a bad count, this shows that decoding still advances by exactly 128
  // bytes.
  const std::string next = keyRecord("NEXT", lengthBytes(4));
  struct Case {
    const char* what;
    std::string contents;
    bool valid;
    std::array<std::string, 3> first;  // keys 1 to 3 afterwards
  } cases[] = {
      {"empty", "", false, {}},
      {"one byte", "I", false, {}},
      {"marker without a whole record", "INITIALIII", false, {}},
      {"header only", header, true, {}},
      {"odd length: key 2's record cut short",
       header + keyRecord("one", lengthBytes(3)) + std::string("two", 3),
       true,
       {"one"}},
      {"100 KB of 0xFF", std::string(100 * 1024, '\xff'), false, {}},
      {"foreign marker", "INITIALIIX" + header.substr(10) + next, false, {}},
      {"length 0xFFFF is the whole field",
       header + keyRecord("big", "\xff\xff") + next,
       true,
       {"big" + std::string(123, ' '), "NEXT"}},
      {"length 127",
       header + keyRecord("z", lengthBytes(127)) + next,
       true,
       {"z" + std::string(125, ' '), "NEXT"}},
      {"cut inside the length field",
       header + keyRecord("one", lengthBytes(3)).substr(0, 127),
       true,
       {}},
  };
  for (const Case& c : cases) {
    // A copy of exactly the file's size, so a read past it would be a read past the data.
    std::string exact(c.contents.begin(), c.contents.end());
    FunctionKeyTable table;
    // Every case expects this gone, so decoding must clear old keys even when it returns false.
    table.text[3] = "left over";
    // The result depends on the header: a key record cut short is dropped, yet the file still
    // counts as valid.
    EXPECT_EQ(decodeKeyFile(exact, table), c.valid) << c.what;
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(table.text[k], c.first[k - 1]) << c.what << " " << k;
    for (int k = 4; k <= 40; ++k) EXPECT_EQ(table.text[k], "") << c.what << " " << k;
  }
}

class LoadFunctionKeys : public ::testing::Test {
 protected:
  test::Scenario s;
  // Declared after s because members are initialised in declaration order and this binds to a part
  // of s.
  Program& p = s.program;
};

TEST_F(LoadFunctionKeys, MissingEmptyOrForeignFileIsRebuiltWithEmptyKeys) {
  for (std::optional<std::string> contents :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{std::string(300, 'Q')}}) {
    // The pass without contents writes nothing afterwards, so this line ensures that the file is
    // absent. Removing a missing file is not an error.
    std::filesystem::remove(s.dir / "telvaro.key");
    if (contents) s.dir.write("telvaro.key", *contents);
    p.keys.text[5] = "stale";
    loadFunctionKeys(p);
    EXPECT_EQ(s.dir.read("telvaro.key"), initialKeyFile());
    for (int k = 1; k <= 40; ++k) EXPECT_EQ(p.keys.text[k], "") << k;
  }
}

TEST_F(LoadFunctionKeys, ValidFileIsReadAndLeftAlone) {
  std::string file = headerKeyRecord();
  for (int k = 1; k <= 40; ++k) file += encodeKeyRecord(k == 21 ? "ATZ\r" : "");
  s.dir.write("telvaro.key", file);
  loadFunctionKeys(p);
  EXPECT_EQ(functionKeyText(p.keys, 84), "ATZ\r");
  EXPECT_EQ(s.dir.read("telvaro.key"), file);

  // A short file written elsewhere: the keys it holds, the rest empty, the file kept.
  s.dir.write("telvaro.key", file.substr(0, 30 * keyRecordLength));
  // Thirty records are the header and keys 1 to 29, so key 21 is still present.
  loadFunctionKeys(p);
  EXPECT_EQ(p.keys.text[21], "ATZ\r");
  EXPECT_EQ(s.dir.read("telvaro.key").size(), 30u * keyRecordLength);

  // Records past the forty keys are not the table's.
  s.dir.write("telvaro.key", file + std::string(100 * 1024, '\xff'));
  loadFunctionKeys(p);
  EXPECT_EQ(p.keys.text[21], "ATZ\r");
  // Key 40 occupies bytes 5120 to 5247, directly before the 0xFF bytes, so reading one record too
  // far on would show here.
  EXPECT_EQ(p.keys.text[40], "");
}

}  // namespace
}  // namespace telvaro
