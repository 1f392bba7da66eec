// The session log: every byte the program takes from the line, raw and in order, appended
// to a host file beside the capture (which keeps its own rules). Optionally each line is
// led by the time it came ("hh:mm:ss.mmm "). Bytes are held in memory and written when
// 64 KiB are held, when the program asks (the line went quiet) and when the log closes,
// so a flood costs a write per 64 KiB and nothing is held back at the end.
//
// A write that fails (a full disk, a file-size limit, an I/O error) stops the log: what
// was written stays, the file is closed, and the failure is kept for the program to report
// once; what comes after is counted, not written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix_fd.h"
#include "platform/receive_queue.h"

namespace telvaro {

class SessionLog : public ReceiveTap {
 public:
  // Opens `path` for appending (made when missing), or, when `path` is a directory, a new
  // file in it named by the date and time ("telvaro-yyyymmdd-hhmmss.log", "-2" and so on
  // after it when that is taken). Throws a Failure saying why when it cannot.
  static std::unique_ptr<SessionLog> open(const std::filesystem::path& path, bool stamped,
                                          Clock& clock);
  ~SessionLog() override;
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  void taken(std::string_view bytes) override;
  // Writes what is held. False once the log has stopped on a failed write.
  bool flush();
  bool holding() const { return !held_.empty(); }
  // The write failed: the log has stopped. Its reason (strerror), empty while it runs.
  const std::string& failure() const { return failure_; }
  const std::filesystem::path& path() const { return path_; }
  // Bytes written to the file, and bytes that came after the log stopped.
  std::uint64_t written() const { return written_; }
  std::uint64_t unwritten() const { return unwritten_; }

 private:
  SessionLog(UniqueFd fd, std::filesystem::path path, bool stamped, Clock& clock);

  static constexpr std::size_t holdLimit = 64 * 1024;
  UniqueFd fd_;
  std::filesystem::path path_;
  bool stamped_;
  Clock& clock_;
  bool stampDue_ = true;
  std::string held_;
  std::string failure_;
  std::uint64_t written_ = 0, unwritten_ = 0;
};

}  // namespace telvaro
