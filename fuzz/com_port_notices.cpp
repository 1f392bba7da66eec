// What an RFC 2217 server sends: telnet with the port option's subnegotiations collected,
// each taken as a notice of the remote port. Whatever arrives, the codec keeps no more
// than its bounds, and the counts only grow, one a notice at most.
#include <string>

#include "fuzz_check.h"
#include "platform/netmodem/com_port.h"
#include "platform/netmodem/modem_engine.h"
#include "platform/netmodem/telnet_codec.h"

using namespace telvaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::bytesOf(data, size);
  TelnetCodec codec(comPortPolicy());
  RemotePortState state;
  std::string decoded, reply;
  // In two pieces, the split taken from the input: a subnegotiation may straddle it.
  const std::size_t split = size > 0 ? data[0] % (size + 1) : 0;
  long notices = 0;
  for (std::string_view piece : {in.substr(0, split), in.substr(split)}) {
    codec.decode(piece, decoded, reply);
    const std::vector<Subnegotiation> subs = codec.takeSubnegotiations();
    FUZZ_CHECK(subs.size() <= TelnetCodec::maxKept);
    for (const Subnegotiation& sub : subs) {
      FUZZ_CHECK(sub.option == comPort::option);
      FUZZ_CHECK(sub.payload.size() <= TelnetCodec::maxPayload);
      noteComPortReply(state, sub.payload);
      ++notices;
    }
  }
  FUZZ_CHECK(decoded.size() <= in.size());
  const LineErrorCounts& e = state.errors;
  FUZZ_CHECK(e.overrun >= 0 && e.framing >= 0 && e.parity >= 0 && e.breaks >= 0);
  FUZZ_CHECK(e.overrun <= notices && e.framing <= notices && e.parity <= notices &&
             e.breaks <= notices);
  return 0;
}
