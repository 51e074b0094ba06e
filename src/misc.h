// Path and text helpers shared by every module: measuring NUL-terminated
// text buffers, splitting paths into directory and name, adding and removing
// a trailing backslash, slash conversion, existence tests and creating a
// directory with its missing parents. No state, no messages: callers decide
// what the user sees.
//
// Two forms of text are used: fixed, NUL-terminated text buffers owned by the
// caller (changed in place), and String, a counted heap string that the
// helpers take and return without touching the caller's copy.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A counted, heap-held, NUL-terminated byte string. Move-only: nothing is
// freed twice. An allocation failure leaves it empty and sets Failed(), so a
// caller can refuse to act on a truncated text.
class String {
 public:
  String() = default;
  String(const char* text);                    // up to the NUL
  String(const char* bytes, size_t count);     // exactly count bytes
  String(String&& other) noexcept;
  String& operator=(String&& other) noexcept;
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  ~String();

  String Copy() const;
  const char* Text() const { return data_ ? data_ : ""; }
  // The text for in-place changes that keep its length (such as
  // ToBackslashes); null while the string is empty.
  char* Data() { return data_; }
  size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool Failed() const { return failed_; }
  char operator[](size_t i) const { return data_[i]; }

  String& Append(const char* bytes, size_t count);
  String& Append(const char* text);
  String& Append(const String& other) { return Append(other.Text(), other.Length()); }
  String& Append(char c) { return Append(&c, 1); }
  // Keeps the first count bytes.
  void Truncate(size_t count);

 private:
  bool Reserve(size_t capacity);
  char* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

// A heap block freed on every way out of its scope; Get() is null when the
// allocation failed.
class HeapBlock {
 public:
  explicit HeapBlock(size_t size);
  ~HeapBlock();
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  uint8_t* Get() const { return block_; }
  char* Text() const { return reinterpret_cast<char*>(block_); }

 private:
  uint8_t* block_;
};

// Character steps in the ANSI code page: the next character after the one
// at text, and whether text[0, length) ends in a backslash character (not
// the trail byte of a double-byte character).
const char* NextChar(const char* text);
bool EndsWithBackslash(const char* text, size_t length);

bool TextEquals(const char* a, const char* b);
// Copies at most size - 1 bytes of source and a NUL into target.
void CopyText(char* target, const char* source, size_t size);

// Helpers with the names and rules the program uses throughout.
int32_t MinInt(int32_t a, int32_t b);
uint16_t TextLength(const char* buffer);
String DirectoryPart(const String& path);
String NamePart(const String& path);
char* ToBackslashes(char* buffer);
bool PathExists(char* buffer);
String TextFromBuffer(const char* bytes, uint16_t count);
// True on success; on failure *error (when given) holds the system code.
bool CreateDirectoryPath(const String& path, uint32_t* error = nullptr);
char* AddBackslash(char* buffer);
char* RemoveBackslash(char* buffer);
