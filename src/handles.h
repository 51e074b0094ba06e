// Move-only guards for the handles of the platform seam: each closes its
// handle on every way out of its scope, so no error path closes by hand and
// nothing is closed twice. The traits say what the invalid value is and how
// the handle is closed.
#pragma once

#include "platform.h"

template <typename Traits>
class HandleGuard {
 public:
  using Type = typename Traits::Type;

  HandleGuard() : handle_(Traits::Invalid()) {}
  explicit HandleGuard(Type handle) : handle_(handle) {}
  HandleGuard(HandleGuard&& other) noexcept : handle_(other.Release()) {}
  HandleGuard& operator=(HandleGuard&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.Release();
    }
    return *this;
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  ~HandleGuard() { Close(); }

  bool Valid() const { return handle_ != Traits::Invalid(); }
  Type Get() const { return handle_; }
  // Gives the handle up without closing it.
  Type Release() {
    Type handle = handle_;
    handle_ = Traits::Invalid();
    return handle;
  }
  // Closes now; false when the system reports failure (or nothing was open).
  bool Close() {
    if (!Valid()) return false;
    return Traits::Close(Release());
  }

 private:
  Type handle_;
};

struct FileTraits {
  using Type = Platform::File;
  static Type Invalid() { return Platform::InvalidFile; }
  static bool Close(Type file) { return Platform::CloseFile(file); }
};

struct SearchTraits {
  using Type = Platform::Search;
  static Type Invalid() { return Platform::InvalidSearch; }
  static bool Close(Type search) {
    Platform::FindClose(search);
    return true;
  }
};

// A file opened through the seam (CloseHandle on the way out).
using FileGuard = HandleGuard<FileTraits>;
// A directory search (FindClose on the way out).
using SearchGuard = HandleGuard<SearchTraits>;
