/*
 * Appends session bytes to a file through a memory buffer. `taken` collects them, stamped if
 * asked, and `flush` writes them out once the hold limit is reached or the log is destroyed. The
 * first write error is final: the file is closed, and later bytes are only counted.
 */
#include "platform/session_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "text/bench_text.h"

namespace telvaro {

namespace {

[[noreturn]] void cannotOpen(const std::filesystem::path& path, int error) {
  fail(code::fileNotFound,
       "cannot open the session log " + path.string() + ": " + std::strerror(error));
}

int openForAppend(const std::filesystem::path& path, int extraFlags) {
  return retryEintr([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extraFlags, 0600);
  });
}

}  // namespace

std::unique_ptr<SessionLog> SessionLog::open(const std::filesystem::path& path, bool stamped,
                                             Clock& clock) {
  struct stat info {};
  std::filesystem::path file = path;
  int fd = -1;
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    // A fresh name: never an older log appended to.
    const std::string name = sessionLogName(clock.localTime());
    // Cuts the four characters of the extension, so the name must end in one that long; the second
    // try is then the stem with "-2.log".
    const std::string stem = name.substr(0, name.size() - 4);
    for (int n = 1; n <= 100 && fd < 0; ++n) {
      file = path / (n == 1 ? name : stem + "-" + std::to_string(n) + ".log");
      fd = openForAppend(file, O_EXCL);
      // O_EXCL makes the existence test and the creation one step. Only a taken name leads to the
      // next number; other errors end the search.
      if (fd < 0 && errno != EEXIST) cannotOpen(file, errno);
    }
    if (fd < 0) cannotOpen(file, EEXIST);
  } else {
    // A path that `stat` cannot find also comes here and is created; an existing file is appended
    // to.
    fd = openForAppend(file, 0);
    if (fd < 0) cannotOpen(file, errno);
  }
  return std::unique_ptr<SessionLog>(new SessionLog(UniqueFd(fd), file, stamped, clock));
}

SessionLog::SessionLog(UniqueFd fd, std::filesystem::path path, bool stamped, Clock& clock)
    : fd_(std::move(fd)), path_(std::move(path)), stamped_(stamped), clock_(clock) {}

SessionLog::~SessionLog() {
  flush();
}

void SessionLog::taken(std::string_view bytes) {
  if (!failure_.empty()) {
    unwritten_ += bytes.size();
    return;
  }
  if (stamped_) {
    const LocalTimeMillis now = clock_.localTimeMillis();
    held_ += stampLines(bytes, stampDue_, stampText(now.time, now.millis));
  } else {
    held_.append(bytes);
  }
  if (held_.size() >= holdLimit) flush();
}

bool SessionLog::flush() {
  if (!failure_.empty()) return false;
  std::size_t done = 0;
  while (done < held_.size()) {
    const ssize_t n =
        retryEintr([&] { return ::write(fd_.get(), held_.data() + done, held_.size() - done); });
    // A result of 0 sets no errno and would repeat forever, so it is reported as a full disk.
    if (n <= 0) {
      failure_ = std::strerror(n < 0 ? errno : ENOSPC);
      // If 60 of 100 held bytes went out before the error, 40 count as unwritten and 60 as
      // written. The sizes must be taken before the buffer is cleared.
      unwritten_ += held_.size() - done;
      written_ += done;
      held_.clear();
      fd_.reset();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  written_ += done;
  held_.clear();
  return true;
}

}  // namespace telvaro
