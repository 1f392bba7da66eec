// The telnet side of a network connection, without any I/O: bytes from the remote go in
// and come out as data plus the protocol replies owed to the remote; data for the remote
// goes in and comes out escaped.
//
// Options follow RFC 1143 (the "Q method"): each option keeps its own state for our side
// ("us": WILL/WONT) and the remote's side ("him": DO/DONT), so a request is answered at most
// once and two ends with opposite wishes cannot loop. What is accepted is a policy given at
// construction; everything else is refused. Subnegotiations are skipped as they stream by,
// whatever their length, except those of the options the policy collects, which are kept
// (a bounded number of bounded length: a remote cannot make the codec hold more) for
// `takeSubnegotiations`.
//
// A terminal type (`setTerminal`: the program emulates one) is agreed for TERMINAL-TYPE
// (RFC 1091: the type sent when asked) and NAWS (RFC 1073: 80 x 24 sent once agreed);
// without one both are refused, as any other option.
//
// Line ends: while the sending side is not in BINARY, a bare carriage return travels as
// CR NUL (RFC 854); the decoder drops that NUL and the encoder adds it. A CR followed by LF
// within one piece given to the encoder is sent as CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telvaro {

namespace telnet {
inline constexpr std::uint8_t se = 240, nop = 241, dataMark = 242, brk = 243, sb = 250, will = 251,
                              wont = 252, doCmd = 253, dont = 254, iac = 255;
inline constexpr std::uint8_t binary = 0, echo = 1, suppressGoAhead = 3, terminalType = 24,
                              windowSize = 31;
}  // namespace telnet

// Which options each side may have enabled.
struct TelnetPolicy {
  std::array<bool, 256> us{};   // we agree to DO x with WILL x
  std::array<bool, 256> him{};  // we agree to WILL x with DO x
  std::array<bool, 256> collect{};  // subnegotiations of x are kept
  static TelnetPolicy of(std::initializer_list<std::uint8_t> us,
                         std::initializer_list<std::uint8_t> him);
};

// One subnegotiation received: IAC SB option payload IAC SE, the payload unescaped.
struct Subnegotiation {
  std::uint8_t option = 0;
  std::string payload;
  bool operator==(const Subnegotiation&) const = default;
};

class TelnetCodec {
 public:
  // What is kept of subnegotiations not yet taken; beyond it they are skipped.
  static constexpr std::size_t maxPayload = 64, maxKept = 64;

  enum class Q : std::uint8_t { No, Yes, WantNo, WantYes };

  explicit TelnetCodec(TelnetPolicy policy);

  // Decodes bytes from the remote, in pieces of any size: data is appended to `data`, the
  // negotiation replies to `reply` (to be sent as they are).
  void decode(std::string_view in, std::string& data, std::string& reply);
  // Escapes data for the remote and appends it to `out`.
  void encode(std::string_view in, std::string& out) const;

  // The terminal type to give ("ANSI"), or empty for none. With `offer` the change is
  // announced: WILL for both options, or WONT for those in force.
  void setTerminal(std::string_view type, bool offer, std::string& reply);

  // Asks for an option on our side (WILL) or the remote's (DO), or to end one; appends the
  // request to `reply` when the state calls for one.
  void requestUs(std::uint8_t option, bool enable, std::string& reply);
  void requestHim(std::uint8_t option, bool enable, std::string& reply);

  // The collected subnegotiations since the last call, in order.
  std::vector<Subnegotiation> takeSubnegotiations() { return std::exchange(subs_, {}); }
  // IAC SB option payload IAC SE, the payload's 255 doubled, appended to `out`.
  static void subnegotiate(std::uint8_t option, std::string_view payload, std::string& out);

  bool usEnabled(std::uint8_t option) const { return us_[option].state == Q::Yes; }
  bool himEnabled(std::uint8_t option) const { return him_[option].state == Q::Yes; }

 private:
  struct Side {
    Q state = Q::No;
    bool opposite = false;  // a request the other way is queued behind the pending one
  };
  enum class In : std::uint8_t { Data, CarriageReturn, Iac, Option, SubOption, Sub, SubIac };

  void step(std::uint8_t byte, std::string& data, std::string& reply);
  void answerTerminalType(std::string& reply);
  void sendWindowSize(std::string& reply) const;
  void afterIac(std::uint8_t byte, std::string& data);
  void subByte(std::uint8_t byte);
  void endSub(std::string& reply);
  void receiveOption(std::uint8_t verb, std::uint8_t option, std::string& reply);
  // The remote announced `enable` for a side; `allowed` is our policy for it.
  static void received(Side& side, bool enable, bool allowed, std::uint8_t yes, std::uint8_t no,
                       std::uint8_t option, std::string& reply);
  static void request(Side& side, bool enable, std::uint8_t yes, std::uint8_t no,
                      std::uint8_t option, std::string& reply);

  TelnetPolicy policy_;
  std::array<Side, 256> us_{};
  std::array<Side, 256> him_{};
  In in_ = In::Data;
  std::uint8_t verb_ = 0;
  bool collecting_ = false;  // the subnegotiation under way is kept
  Subnegotiation sub_;
  std::vector<Subnegotiation> subs_;
  std::string terminal_;  // the terminal type; empty: none
};

}  // namespace telvaro
