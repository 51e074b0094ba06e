// The temporary output file and its removal, also from a signal handler.
#include "fd.h"

#include <errno.h>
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
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

}  // namespace

void RemovePartialOutput() {
  if (const char* path = Partial.load()) unlink(path);
}

TempOutput::~TempOutput() { Discard(); }

void TempOutput::Discard() {
  if (temp_.empty()) return;
  fd_.Reset();
  unlink(temp_.c_str());
  const char* mine = temp_.c_str();
  Partial.compare_exchange_strong(mine, nullptr);
  temp_.clear();
}

bool TempOutput::Create(const std::string& target, std::string& error) {
  Discard();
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
  Partial.store(temp_.c_str());
  return true;
}

bool TempOutput::Commit(std::string& error) {
  if (temp_.empty()) {
    error = target_ + ": no file is being written";
    return false;
  }
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd_.Get(), 0666 & ~mask) != 0 || fsync(fd_.Get()) != 0 || !fd_.Close()) {
    error = target_ + ": " + strerror(errno);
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
