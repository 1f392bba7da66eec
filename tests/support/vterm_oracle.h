// libvterm as an oracle for the ANSI emulation: the same bytes go to a libvterm terminal of
// 24 x 80 and to the emulation over a screen model, and every cell (character and the
// attribute the emulation's pen rules make of libvterm's colours, bold, blink and reverse)
// and the cursor are compared, and what each owes the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/ansi.h"
#include "platform/screen/screen.h"

struct VTerm;

namespace telvaro::test {

class VtermOracle {
 public:
  VtermOracle();
  ~VtermOracle();
  VtermOracle(const VtermOracle&) = delete;
  VtermOracle& operator=(const VtermOracle&) = delete;

  void feed(std::string_view bytes);
  // Rows 1 to 24, columns 1 to 80, as a cell of the screen model.
  Cell cell(int row, int column) const;
  int row() const;
  int column() const;
  // What libvterm has written for the line since the last call.
  std::string takeAnswer();

 private:
  VTerm* vt_;
};

// The emulation (Vt flavour) and libvterm side by side.
struct OraclePair {
  Screen screen;
  AnsiEmulation emulation{AnsiOptions{AnsiFlavour::Vt, false, 0x07}};
  AnsiOutput output;
  VtermOracle oracle;

  void feed(std::string_view bytes) {
    emulation.feed(screen, bytes, output);
    oracle.feed(bytes);
  }
  // Empty when both show the same; otherwise the first differences, for a failure's
  // message. Settles a bare "ESC [ M" first.
  std::string differences();
};

// A stream made of random pieces (text, controls, sequences the emulation knows, some
// malformed), the same for the same seed.
std::string randomAnsiStream(unsigned seed, std::size_t pieces);
// The same stream as its pieces.
std::vector<std::string> randomAnsiPieces(unsigned seed, std::size_t pieces);

}  // namespace telvaro::test
