#include "platform/netmodem/telnet_codec.h"

namespace telvaro {

namespace {

constexpr char byteChar(std::uint8_t b) {
  return static_cast<char>(b);
}

void sendCommand(std::string& reply, std::uint8_t verb, std::uint8_t option) {
  reply += byteChar(telnet::iac);
  reply += byteChar(verb);
  reply += byteChar(option);
}

}  // namespace

TelnetPolicy TelnetPolicy::of(std::initializer_list<std::uint8_t> us,
                              std::initializer_list<std::uint8_t> him) {
  TelnetPolicy policy;
  for (auto option : us) policy.us[option] = true;
  for (auto option : him) policy.him[option] = true;
  return policy;
}

TelnetCodec::TelnetCodec(TelnetPolicy policy) : policy_(policy) {}

void TelnetCodec::decode(std::string_view in, std::string& data, std::string& reply) {
  for (char c : in) step(static_cast<std::uint8_t>(c), data, reply);
}

void TelnetCodec::step(std::uint8_t byte, std::string& data, std::string& reply) {
  switch (in_) {
    case In::CarriageReturn:
      in_ = In::Data;
      if (byte == 0) return;  // CR NUL is a bare carriage return
      [[fallthrough]];
    case In::Data:
      if (byte == telnet::iac) {
        in_ = In::Iac;
        return;
      }
      data += byteChar(byte);
      if (byte == '\r' && !himEnabled(telnet::binary)) in_ = In::CarriageReturn;
      return;
    case In::Iac:
      afterIac(byte, data);
      return;
    case In::Option:
      in_ = In::Data;
      receiveOption(verb_, byte, reply);
      return;
    case In::SubOption:
      // TERMINAL-TYPE's is read here; the others the policy collects wait to be taken.
      collecting_ = byte == telnet::terminalType || (policy_.collect[byte] && subs_.size() < maxKept);
      sub_ = {byte, {}};
      in_ = byte == telnet::iac ? In::SubIac : In::Sub;
      return;
    case In::Sub:
      if (byte == telnet::iac)
        in_ = In::SubIac;
      else
        subByte(byte);
      return;
    case In::SubIac:
      // IAC SE ends it; IAC IAC is an escaped 255 inside it.
      if (byte == telnet::se) return endSub(reply);
      in_ = In::Sub;
      if (byte == telnet::iac) subByte(byte);
      return;
  }
}

void TelnetCodec::afterIac(std::uint8_t byte, std::string& data) {
  in_ = In::Data;
  if (byte == telnet::iac) {
    data += byteChar(byte);
  } else if (byte >= telnet::will) {
    verb_ = byte;
    in_ = In::Option;
  } else if (byte == telnet::sb) {
    in_ = In::SubOption;
  }
  // Every other command (NOP, DM, BRK, AYT, GA, ...) means nothing to a terminal line.
}

void TelnetCodec::subByte(std::uint8_t byte) {
  // An overlong one is not what the option says: dropped whole.
  if (sub_.payload.size() == maxPayload) collecting_ = false;
  if (collecting_) sub_.payload += byteChar(byte);
}

void TelnetCodec::endSub(std::string& reply) {
  in_ = In::Data;
  const bool kept = collecting_;
  collecting_ = false;
  if (!kept) return;
  if (sub_.option == telnet::terminalType) return answerTerminalType(reply);
  subs_.push_back(std::move(sub_));
}

void TelnetCodec::subnegotiate(std::uint8_t option, std::string_view payload, std::string& out) {
  out += byteChar(telnet::iac);
  out += byteChar(telnet::sb);
  out += byteChar(option);
  for (char c : payload) {
    out += c;
    if (static_cast<std::uint8_t>(c) == telnet::iac) out += c;
  }
  out += byteChar(telnet::iac);
  out += byteChar(telnet::se);
}

void TelnetCodec::receiveOption(std::uint8_t verb, std::uint8_t option, std::string& reply) {
  bool enable = verb == telnet::will || verb == telnet::doCmd;
  if (verb == telnet::will || verb == telnet::wont) {
    received(him_[option], enable, policy_.him[option], telnet::doCmd, telnet::dont, option, reply);
    return;
  }
  const bool before = usEnabled(option);
  received(us_[option], enable, policy_.us[option], telnet::will, telnet::wont, option, reply);
  // The window's size goes as soon as the remote agrees to hear it.
  if (option == telnet::windowSize && !before && usEnabled(option)) sendWindowSize(reply);
}

// TERMINAL-TYPE SEND is answered IS with the type; nothing else asks anything of us.
void TelnetCodec::answerTerminalType(std::string& reply) {
  constexpr char is = 0, sendRequest = 1;
  if (sub_.payload.empty() || sub_.payload[0] != sendRequest || !usEnabled(telnet::terminalType))
    return;
  subnegotiate(telnet::terminalType, std::string(1, is) + terminal_, reply);
}

void TelnetCodec::sendWindowSize(std::string& reply) const {
  constexpr char columns = 80, rows = 24;
  subnegotiate(telnet::windowSize, std::string{0, columns, 0, rows}, reply);
}

void TelnetCodec::setTerminal(std::string_view type, bool offer, std::string& reply) {
  terminal_ = type;
  const bool on = !terminal_.empty();
  for (std::uint8_t option : {telnet::terminalType, telnet::windowSize}) {
    policy_.us[option] = on;
    if (offer || (!on && usEnabled(option))) requestUs(option, on, reply);
  }
}

// RFC 1143, section 7: the remote's WILL/WONT (or DO/DONT) against our state of that side.
void TelnetCodec::received(Side& side, bool enable, bool allowed, std::uint8_t yes, std::uint8_t no,
                           std::uint8_t option, std::string& reply) {
  switch (side.state) {
    case Q::No:
      if (!enable) return;
      if (allowed) side.state = Q::Yes;
      sendCommand(reply, allowed ? yes : no, option);
      return;
    case Q::Yes:
      if (enable) return;
      side.state = Q::No;
      sendCommand(reply, no, option);
      return;
    case Q::WantNo:
      if (!side.opposite) {
        side.state = Q::No;  // an answer to our refusal (a WILL here is the remote's error)
      } else if (enable) {
        side.state = Q::Yes;
        side.opposite = false;
      } else {
        side.state = Q::WantYes;
        side.opposite = false;
        sendCommand(reply, yes, option);
      }
      return;
    case Q::WantYes:
      if (!side.opposite) {
        side.state = enable ? Q::Yes : Q::No;
      } else if (enable) {
        side.state = Q::WantNo;
        side.opposite = false;
        sendCommand(reply, no, option);
      } else {
        side.state = Q::No;
        side.opposite = false;
      }
      return;
  }
}

void TelnetCodec::request(Side& side, bool enable, std::uint8_t yes, std::uint8_t no,
                          std::uint8_t option, std::string& reply) {
  Q settled = enable ? Q::Yes : Q::No;
  Q away = enable ? Q::No : Q::Yes;
  Q pendingTowards = enable ? Q::WantYes : Q::WantNo;
  if (side.state == away) {
    side.state = pendingTowards;
    sendCommand(reply, enable ? yes : no, option);
  } else if (side.state == settled) {
    return;
  } else if (side.state == pendingTowards) {
    side.opposite = false;  // already on its way; forget a queued reversal
  } else {
    side.opposite = true;  // pending the other way: ask again once it settles
  }
}

void TelnetCodec::requestUs(std::uint8_t option, bool enable, std::string& reply) {
  request(us_[option], enable, telnet::will, telnet::wont, option, reply);
}

void TelnetCodec::requestHim(std::uint8_t option, bool enable, std::string& reply) {
  request(him_[option], enable, telnet::doCmd, telnet::dont, option, reply);
}

void TelnetCodec::encode(std::string_view in, std::string& out) const {
  bool binary = usEnabled(telnet::binary);
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    out += c;
    if (static_cast<std::uint8_t>(c) == telnet::iac) out += c;
    // CR LF is the network's line end as it stands; any other CR is made a bare one.
    bool lineEnd = i + 1 < in.size() && in[i + 1] == '\n';
    if (c == '\r' && !binary && !lineEnd) out += '\0';
  }
}

}  // namespace telvaro
