// Owners for what the builder opens: a file descriptor that is closed on
// every way out of a scope, and the output file, which is written under a
// temporary name beside its target and appears under the target's name only
// when it is complete.
#pragma once

#include <unistd.h>

#include <string>

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over; this guard no longer closes it.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one held (if any) and takes fd.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and says whether close succeeded: for a file just written,
  // a failing close may be the first sign of a lost write.
  bool Close() { return fd_ < 0 || ::close(Release()) == 0; }

 private:
  int fd_ = -1;
};

// The output file while it is written: ".NAME.XXXXXX" in the target's
// directory, so that the final rename is atomic. Unless Commit() succeeds,
// the destructor closes and removes it, and whatever was at the target
// stays as it was.
class TempOutput {
 public:
  TempOutput() = default;
  ~TempOutput();
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  // Creates the temporary file for target. False with *error, which starts
  // with the target's name.
  bool Create(const std::string& target, std::string& error);
  int Get() const { return fd_.Get(); }
  // Gives the file the permissions of a newly created one (0666 less the
  // umask), flushes it to the disk, closes it and renames it onto the
  // target. False with *error; the temporary file is then removed.
  bool Commit(std::string& error);

 private:
  void Discard();

  FileDescriptor fd_;
  std::string target_, temp_;
};

// Removes the temporary file of the TempOutput being written, if there is
// one; safe to call from a signal handler.
void RemovePartialOutput();
