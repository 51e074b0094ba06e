// Owners for what the builder opens: a file descriptor that is closed on
// every way out of a scope, and the output file, which is written under a
// temporary name beside its target and appears under the target's name only
// when it is complete.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <stdint.h>

#include <string>
#include <vector>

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

// Opens an input for reading: never blocking (O_NONBLOCK, so that a FIFO
// or a device put where a file was expected cannot hang the build), through
// a symbolic link only when followLinks, and only if what was opened is a
// regular file (fstat of the descriptor, not of the path). *st is its
// status. False with *error, the reason only (callers name the file).
bool OpenRegularFile(const std::string& path, bool followLinks, FileDescriptor& fd, struct stat& st, std::string& error);
// The whole of a regular file opened so, following links; *error starts
// with the path.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& data, std::string& error);
// What a file of this mode is, for messages: "a directory", "a FIFO", ...
std::string FileKind(mode_t mode);

// Whether a new file may take target's place: when it is absent or a
// regular file (through links). Renaming onto anything else, a device node
// or a FIFO, would put a file where the system expects that node. exists and
// *st tell what is there; false with *error.
bool MayReplace(const std::string& target, bool& exists, struct stat& st, std::string& error);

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

  // Creates the temporary file for target, if MayReplace allows it. False
  // with *error, which starts with the target's name.
  bool Create(const std::string& target, std::string& error);
  int Get() const { return fd_.Get(); }
  // Gives the file the permissions of a newly created one (0666 less the
  // umask), flushes it to the disk, closes it and renames it onto the
  // target, unless a node that MayReplace refuses appeared there meanwhile.
  // False with *error; the temporary file is then removed.
  bool Commit(std::string& error);

 private:
  void Discard();

  FileDescriptor fd_;
  std::string target_, temp_;
};

// Removes the temporary file of the TempOutput being written, if there is
// one; safe to call from a signal handler.
void RemovePartialOutput();
