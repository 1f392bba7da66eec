// telvaro.def: the marker, 29 quoted label/value lines, the marker again, then 0x1A.
// Lines end in CR LF. The format has no escape, so a double quote (and the 0x1A that would
// end the data on the next read) is dropped from a text when it is saved.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "program/program.h"
#include "errors/errors.h"
#include "platform/disk.h"
#include "settings/settings.h"

namespace telvaro {

namespace {

constexpr char endOfFile = '\x1a';

// A longest sensible file: 60 items of the longest text plus their quotes and line ends.
// Anything past it could only be after the closing marker, which is ignored anyway.
constexpr std::size_t readLimit = 4u << 20;

bool storable(char c) {
  return c != '"' && c != endOfFile;
}

std::string storableText(std::string_view text) {
  std::string out;
  for (char c : text)
    if (storable(c)) out += c;
  return out;
}

std::string inQuotes(std::string_view text) {
  return '"' + storableText(text) + '"';
}

// Items of a comma-separated text file. The data end at the first 0x1A or the physical end;
// an item that does not finish before that is not an item.
class ItemReader {
 public:
  explicit ItemReader(std::string_view contents)
      : data_(contents.substr(0, contents.find(endOfFile))) {}

  std::optional<std::string> next() {
    while (pos_ < data_.size() && (data_[pos_] == ' ' || data_[pos_] == '\t')) ++pos_;
    if (pos_ >= data_.size()) return std::nullopt;
    if (data_[pos_] == '"') {
      const std::size_t close = data_.find('"', pos_ + 1);
      if (close == data_.npos) return std::nullopt;
      std::string item(data_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      skipToSeparator();  // whatever follows the closing quote up to the separator is dropped
      return item;
    }
    const std::size_t start = pos_;
    skipToSeparator();
    return std::string(data_.substr(start, itemEnd_ - start));
  }

 private:
  // Moves past the next comma or line end (CR LF, CR or LF).
  void skipToSeparator() {
    itemEnd_ = std::min(data_.find_first_of(",\r\n", pos_), data_.size());
    pos_ = itemEnd_;
    if (pos_ >= data_.size()) return;
    const char separator = data_[pos_++];
    if (separator == '\r' && pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t itemEnd_ = 0;
};

}  // namespace

std::string formatDefaultsFile(const DefaultsTable& table) {
  const std::string lineEnd = "\r\n";
  std::string out = inQuotes(fileMarker) + lineEnd;
  for (int n = 1; n <= settingCount; ++n)
    out += inQuotes(table.label[n]) + "," + inQuotes(table.value[n]) + lineEnd;
  out += inQuotes(fileMarker) + lineEnd;
  out += endOfFile;
  return out;
}

DefaultsFile readDefaultsFile(std::string_view contents, DefaultsTable& table) {
  ItemReader items(contents);
  std::optional<std::string> item = items.next();
  if (!item) return DefaultsFile::EndsEarly;
  if (*item != fileMarker) return DefaultsFile::Foreign;
  DefaultsTable read;
  for (int n = 1; n <= settingCount; ++n) {
    std::optional<std::string> label = items.next(), value = items.next();
    if (!label || !value) return DefaultsFile::EndsEarly;
    read.label[n] = std::move(*label);
    read.value[n] = std::move(*value);
  }
  // A 30th setting puts its label where the closing marker belongs.
  item = items.next();
  if (!item) return DefaultsFile::EndsEarly;
  if (*item != fileMarker) return DefaultsFile::Foreign;
  table = std::move(read);
  return DefaultsFile::Complete;
}

bool parseDefaultsFile(std::string_view contents, DefaultsTable& table) {
  return readDefaultsFile(contents, table) == DefaultsFile::Complete;
}

void loadDefaults(Program& p) {
  // A file that cannot be opened: the trap has the built-in table written silently.
  DiskFile file =
      atSite(Site::DefaultsOpen, [&] { return p.os.disk.open(defaultsFileName, FileMode::Read); });
  // One that cannot be read, or ends before it is complete: re-initialised.
  const DefaultsFile state = atSite(Site::DefaultsRead, [&] {
    const std::string contents = file.read(0, readLimit);
    file.close();
    const DefaultsFile read = readDefaultsFile(contents, p.defaults);
    if (read == DefaultsFile::EndsEarly)
      fail(code::inputPastEnd, "read " + std::string(defaultsFileName));
    return read;
  });
  if (state == DefaultsFile::Foreign)
    reinitializeDefaults(p);
  else
    applyDefaults(p);
}

void reinitializeDefaults(Program& p) {
  beep(p);
  // On the next screen line: under the notice that is row 20; behind the title box the
  // cursor stands at the end of row 16, and the message goes on row 17.
  if (p.screen.column() != 1) newLine(p);
  printLine(p, "*** Re-initializing Default File ***");
  // No deletion first: the new file replaces the old by rename alone, so a kill halfway
  // leaves one of them.
  restoreBuiltInDefaults(p);
}

void restoreBuiltInDefaults(Program& p) {
  p.defaults = builtInDefaults();
  saveDefaults(p);
}

void saveDefaults(Program& p) {
  // Keep the table in force equal to what the file will give back.
  for (int n = 1; n <= settingCount; ++n) {
    p.defaults.label[n] = storableText(p.defaults.label[n]);
    p.defaults.value[n] = storableText(p.defaults.value[n]);
  }
  try {
    // The caller's scope names the place: start-up, or the defaults editor.
    p.os.disk.writeAll(defaultsFileName, formatDefaultsFile(p.defaults));
  } catch (const Failure&) {
    // The table is still put in force, so the program goes on with valid settings.
    applyDefaults(p);
    throw;
  }
  applyDefaults(p);
}

}  // namespace telvaro
