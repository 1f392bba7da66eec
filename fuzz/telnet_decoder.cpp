// What a telnet host sends: decoded into data and the replies owed to it, with the policy
// the network modem uses.
#include <string>

#include "fuzz_check.h"
#include "platform/netmodem/telnet_codec.h"

using namespace telvaro;

namespace {

TelnetPolicy modemPolicy() {
  using namespace telnet;
  return TelnetPolicy::of({binary, suppressGoAhead}, {binary, suppressGoAhead, echo});
}

// Replies are whole option commands, each one of WILL, WONT, DO, DONT.
void checkReplies(std::string_view reply) {
  FUZZ_CHECK(reply.size() % 3 == 0);
  for (std::size_t i = 0; i < reply.size(); i += 3) {
    FUZZ_CHECK(static_cast<std::uint8_t>(reply[i]) == telnet::iac);
    FUZZ_CHECK(static_cast<std::uint8_t>(reply[i + 1]) >= telnet::will);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::bytesOf(data, size);
  TelnetCodec whole(modemPolicy());
  std::string dataWhole, replyWhole;
  whole.decode(in, dataWhole, replyWhole);
  FUZZ_CHECK(dataWhole.size() <= in.size());
  // At most one reply per three bytes received: a host cannot make the modem talk more
  // than it is talked to, so two ends cannot loop.
  FUZZ_CHECK(replyWhole.size() <= in.size());
  checkReplies(replyWhole);

  // The same bytes one at a time decode alike.
  TelnetCodec bytewise(modemPolicy());
  std::string dataBytewise, replyBytewise;
  for (char c : in) bytewise.decode(std::string_view(&c, 1), dataBytewise, replyBytewise);
  FUZZ_CHECK(dataBytewise == dataWhole);
  FUZZ_CHECK(replyBytewise == replyWhole);

  // Only what the policy accepts is ever agreed, whatever the host asks.
  const TelnetPolicy policy = modemPolicy();
  for (int option = 0; option < 256; ++option) {
    const auto o = static_cast<std::uint8_t>(option);
    if (whole.usEnabled(o)) FUZZ_CHECK(policy.us[o]);
    if (whole.himEnabled(o)) FUZZ_CHECK(policy.him[o]);
  }

  // Data sent the other way comes out as it went in.
  TelnetCodec sender(modemPolicy()), receiver(modemPolicy());
  std::string wire, back, replies;
  sender.encode(in, wire);
  receiver.decode(wire, back, replies);
  FUZZ_CHECK(back == std::string(in));
  FUZZ_CHECK(replies.empty());
  return 0;
}
