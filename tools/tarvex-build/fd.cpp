// The temporary output file and its removal, also from a signal handler.
#include "fd.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <utility>

namespace {

// The temporary file a signal handler must remove. A lock-free atomic is
// safe to read there; the text it points to lives in the TempOutput, which
// clears the pointer before it lets go of the text.
std::atomic<const char*> Partial{nullptr};
// A lock taken in the handler could already be held by the very thread it interrupted, which would
// then hang.
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

}  // namespace

std::string FileKind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

// Opens first and then asks the descriptor for its type, so the file examined is the file read
// even if the path changes meanwhile. O_NONBLOCK keeps the open from waiting on a FIFO that has no
// writer. The error text leaves out the path.
bool OpenRegularFile(const std::string& path, bool followLinks, FileDescriptor& fd, struct stat& st, std::string& error) {
  fd.Reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
  if (!fd) {
    // ELOOP means a link at the end of the path only under O_NOFOLLOW; otherwise it is a chain of
    // too many links, and the system's text is kept.
    error = errno == ELOOP && !followLinks ? std::string("a symbolic link") : std::string(strerror(errno));
    return false;
  }
  if (fstat(fd.Get(), &st) != 0) {
    error = strerror(errno);
    fd.Reset();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file (" + FileKind(st.st_mode) + ")";
    fd.Reset();
    return false;
  }
  return true;
}

bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  FileDescriptor fd;
  struct stat st;
  if (!OpenRegularFile(path, true, fd, st, error)) {
    error = path + ": " + error;
    return false;
  }
  data.clear();
  uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    // A signal interrupted the read before it delivered anything, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + strerror(errno);
      return false;
    }
    if (n == 0) return true;
    data.insert(data.end(), buffer, buffer + n);
  }
}

bool MayReplace(const std::string& target, bool& exists, struct stat& st, std::string& error) {
  // stat follows links, so a link is judged by what it points to. st is filled only when exists is
  // true.
  exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    error = target + ": " + FileKind(st.st_mode) + " is there; only a regular file is replaced";
    return false;
  }
  return true;
}

// Runs in a signal handler, so it does no more than an atomic load and unlink; no memory is freed
// and no string is touched.
void RemovePartialOutput() {
  if (const char* path = Partial.load()) unlink(path);
}

TempOutput::~TempOutput() { Discard(); }

void TempOutput::Discard() {
  if (temp_.empty()) return;
  // The order matters: the file goes first, then the pointer to its name, and the text last, so a
  // handler never reads a freed name.
  fd_.Reset();
  unlink(temp_.c_str());
  const char* mine = temp_.c_str();
  // Clears the pointer only if it is still this object's, leaving one that another TempOutput has
  // stored since.
  Partial.compare_exchange_strong(mine, nullptr);
  temp_.clear();
}

bool TempOutput::Create(const std::string& target, std::string& error) {
  Discard();
  bool exists;
  struct stat st;
  // Refuses a bad target before any output is written; Commit asks again, as the target may have
  // changed by then.
  if (!MayReplace(target, exists, st, error)) return false;
  // "out/app.exe" gives "out/.app.exe.XXXXXX". Being in the target's directory lets the later
  // rename replace it in one step.
  size_t slash = target.rfind('/');
  std::string pattern = slash == std::string::npos ? "." + target + ".XXXXXX"
                                                   : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
  if (pattern.size() >= PATH_MAX) {
    error = target + ": path too long";
    return false;
  }
  fd_.Reset(mkstemp(pattern.data()));
  if (!fd_) {
    error = target + ": cannot create a file beside it: " + strerror(errno);
    return false;
  }
  target_ = target;
  temp_ = std::move(pattern);
  // Taken after the move, which may put the characters at another address.
  Partial.store(temp_.c_str());
  return true;
}

bool TempOutput::Commit(std::string& error) {
  if (temp_.empty()) {
    error = target_ + ": no file is being written";
    return false;
  }
  // The mask can be read only by setting it, so it is put back at once. mkstemp made the file
  // private; with a mask of 022 it becomes 0644.
  mode_t mask = umask(0);
  umask(mask);
  // The data is flushed and the close checked before the rename, so a failed write does not
  // replace the old file.
  if (fchmod(fd_.Get(), 0666 & ~mask) != 0 || fsync(fd_.Get()) != 0 || !fd_.Close()) {
    error = target_ + ": " + strerror(errno);
    Discard();
    return false;
  }
  bool exists;
  struct stat st;
  if (!MayReplace(target_, exists, st, error)) {
    Discard();
    return false;
  }
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    error = target_ + ": cannot put the file in place: " + strerror(errno);
    Discard();
    return false;
  }
  // Renamed: nothing is left to remove.
  const char* mine = temp_.c_str();
  Partial.compare_exchange_strong(mine, nullptr);
  temp_.clear();
  return true;
}
