// The dialing directory and redial: telvaro.dir and its records, the page screen with the
// "Dial entry #:" prompt, dialing an entry or a typed number, Alt-Q's redial loop, and the
// directory editor. Its record: what dialing remembers for the run.
//
// telvaro.dir is 64 records of 128 bytes, numbered from 1: record 1 the marker, records 2
// to 4 the dial command and the two long-distance prefixes, records 5 to 64 entries 1 to
// 60 (entry n is record n + 4). Offsets below count from 0 within a record.
#pragma once

#include <string>
#include <string_view>

#include "program/dialing_state.h"
#include "program/loop_entry.h"

namespace telvaro {

struct Program;

inline constexpr std::string_view directoryFileName = "telvaro.dir";
// Where a damaged or foreign telvaro.dir is kept before a new one replaces it.
inline constexpr std::string_view directoryBackupName = "telvaro.bak";
inline constexpr int directoryEntries = 60;
inline constexpr int directoryRecords = directoryEntries + 4;
inline constexpr int entriesPerPage = 15;

// One record's fields as stored, each at its full width; lengths and counts as read are
// clamped to their fields.
struct DirectoryEntry {
  static constexpr std::size_t nameOffset = 0, nameWidth = 24;
  static constexpr std::size_t numberOffset = 24, numberWidth = 36;  // right-justified
  static constexpr std::size_t numberLengthOffset = 60;
  static constexpr std::size_t baudOffset = 62, baudWidth = 4;  // right-justified
  static constexpr std::size_t parityOffset = 66, dataBitsOffset = 67, stopBitsOffset = 68,
                               echoOffset = 69, messagesOffset = 70;
  static constexpr std::size_t stripCountOffset = 71;
  static constexpr std::size_t stripOffset = 73, stripWidth = 26;
  static constexpr std::size_t pacingOffset = 99, pacingWidth = 3;
  static constexpr std::size_t pacingLengthOffset = 102;
  static constexpr std::size_t unusedOffset = 104;  // 24 bytes, zeros in a new record

  std::string name;      // 24 characters
  std::string number;    // 36 characters
  int numberLength = 0;  // 0 to 36: how many at the right end of `number` count
  std::string baudRate;  // 4 characters (" 300", "1200")
  std::string parity = " ", dataBits = " ", stopBits = " ", echo = " ", messages = " ";
  int stripCount = 0;       // 0 to 3
  std::string stripString;  // 26 characters: groups "ccc/rrr/", then "/"
  std::string pacing;       // 3 characters
  int pacingLength = 0;     // 0 to 3: how many of `pacing` count

  std::string numberValue() const;  // the last numberLength characters of `number`
  std::string pacingValue() const;  // the first pacingLength characters of `pacing`
};

// A record as the fields read it; a short record reads as far as it goes.
DirectoryEntry decodeEntry(std::string_view record);
// The fields into a record buffer of 128 bytes; its unused bytes stay as they are.
void encodeEntry(std::string& record, const DirectoryEntry& entry);

// The records a new directory holds.
DirectoryEntry blankEntry();
std::string blankEntryRecord();
std::string headerRecord();
// Records 2 to 4: the value right-justified in the `number` field, with its length.
std::string sharedValueRecord(std::string_view value);
std::string sharedValueOf(std::string_view record);
// A whole new file: the header, the three values, 60 blank entries.
std::string initialDirectory(std::string_view dialCommand, std::string_view plus,
                             std::string_view minus);

// One line of the page, columns 1 to 79: number, name, telephone number (its last 14
// characters), parameters, echo, messages, strip pairs, pacing.
std::string pageRow(int entryNumber, const DirectoryEntry& entry);

// callStartTime := the time of day now; dialing calls it when a call starts.
void recordCallStart(Program& p);

// Alt-D: the directory screen, and from it dialing and editing; ends in the terminal.
LoopEntry openDirectory(Program& p);
// Alt-Q with a number to dial: dials it again and again until the connect text comes
// back or a key is pressed.
LoopEntry redialLastNumber(Program& p);

// The part of a redial response that tells the call's outcome: what follows the modem's
// echo of the dial command (the line holding the last 4 characters of the number, with
// its line end). Empty when the response is that echo alone.
std::string_view afterDialEcho(std::string_view response, std::string_view number);

}  // namespace telvaro
