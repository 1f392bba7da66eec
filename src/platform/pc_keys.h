// The PC keyboard's extended key codes: the second character of a key value whose first
// is 0. Every code the program decodes, acts on or tests is named here once; the numbers
// are the PC's own, so a key means the same to the decoder, the commands and the files.
// Names follow the key caps: altX is Alt-X, pgUp is PgUp, ctrlPrtSc is Ctrl-PrtSc.
#pragma once

#include "platform/platform.h"

namespace telvaro {

namespace key {

// Ctrl-@ (Ctrl-Space on a host terminal): the NUL key.
inline constexpr int nul = 3;
inline constexpr int altBackspace = 14;
inline constexpr int shiftTab = 15;

// Alt with a letter or punctuation key, row by row of the keyboard.
inline constexpr int altQ = 16, altW = 17, altE = 18, altR = 19, altT = 20, altY = 21, altU = 22,
                     altI = 23, altO = 24, altP = 25;
inline constexpr int altLeftBracket = 26, altRightBracket = 27, altEnter = 28;
inline constexpr int altA = 30, altS = 31, altD = 32, altF = 33, altG = 34, altH = 35, altJ = 36,
                     altK = 37, altL = 38;
inline constexpr int altSemicolon = 39, altQuote = 40, altBackquote = 41, altBackslash = 43;
inline constexpr int altZ = 44, altX = 45, altC = 46, altV = 47, altB = 48, altN = 49, altM = 50;
inline constexpr int altComma = 51, altPeriod = 52, altSlash = 53;

// The function keys alone and with Shift, Ctrl and Alt: each group ten codes in a row.
inline constexpr int f1 = 59, f2 = 60, f3 = 61, f4 = 62, f5 = 63, f6 = 64, f7 = 65, f8 = 66,
                     f9 = 67, f10 = 68;
inline constexpr int shiftF1 = 84, shiftF2 = 85, shiftF3 = 86, shiftF4 = 87, shiftF5 = 88,
                     shiftF6 = 89, shiftF7 = 90, shiftF8 = 91, shiftF9 = 92, shiftF10 = 93;
inline constexpr int ctrlF1 = 94, ctrlF2 = 95, ctrlF3 = 96, ctrlF4 = 97, ctrlF5 = 98, ctrlF6 = 99,
                     ctrlF7 = 100, ctrlF8 = 101, ctrlF9 = 102, ctrlF10 = 103;
inline constexpr int altF1 = 104, altF2 = 105, altF3 = 106, altF4 = 107, altF5 = 108, altF6 = 109,
                     altF7 = 110, altF8 = 111, altF9 = 112, altF10 = 113;
// The enhanced keyboard's F11. A host terminal's F12 stands in for Ctrl-PrtSc.
inline constexpr int f11 = 133, shiftF11 = 135, ctrlF11 = 137, altF11 = 139;

// The cursor and editing keys; with Shift they give the same codes.
inline constexpr int home = 71, up = 72, pgUp = 73, left = 75, right = 77, end = 79, down = 80,
                     pgDn = 81, ins = 82, del = 83;
inline constexpr int ctrlPrtSc = 114, ctrlLeft = 115, ctrlRight = 116, ctrlEnd = 117,
                     ctrlPgDn = 118, ctrlHome = 119, ctrlPgUp = 132;
inline constexpr int ctrlUp = 141, ctrlDown = 145, ctrlIns = 146, ctrlDel = 147;
inline constexpr int altHome = 151, altUp = 152, altPgUp = 153, altLeft = 155, altRight = 157,
                     altEnd = 159, altDown = 160, altPgDn = 161, altIns = 162, altDel = 163;

// Alt with the top row: Alt-1 to Alt-9, then Alt-0, Alt-- and Alt-=.
inline constexpr int alt1 = 120, alt2 = 121, alt3 = 122, alt4 = 123, alt5 = 124, alt6 = 125,
                     alt7 = 126, alt8 = 127, alt9 = 128, alt0 = 129, altMinus = 130,
                     altEquals = 131;
inline constexpr int altTab = 165;

}  // namespace key

// The value of an extended key: 0 followed by the code.
inline KeyValue extendedKey(int code) {
  return KeyValue{'\0', static_cast<char>(code)};
}

}  // namespace telvaro
