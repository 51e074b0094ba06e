// Path and text helpers (see misc.h). Paths are 8-bit ANSI texts with "\" as
// the separator; the splitting helpers also accept "/" (ZIP entry names) and
// ":" (drive specifiers).
#include "misc.h"

#include <string.h>

#include "handles.h"
#include "platform.h"

// ---- String -----------------------------------------------------------------

String::String(const char* text) { Append(text); }

String::String(const char* bytes, size_t count) { Append(bytes, count); }

String::String(String&& other) noexcept
    : data_(other.data_), length_(other.length_), capacity_(other.capacity_), failed_(other.failed_) {
  other.data_ = nullptr;
  other.length_ = other.capacity_ = 0;
  other.failed_ = false;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    Platform::Free(data_);
    data_ = other.data_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    failed_ = other.failed_;
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
    other.failed_ = false;
  }
  return *this;
}

String::~String() { Platform::Free(data_); }

String String::Copy() const {
  String copy(Text(), length_);
  copy.failed_ = copy.failed_ || failed_;
  return copy;
}

bool String::Reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  size_t grown = capacity_ * 2 > capacity ? capacity_ * 2 : capacity;
  char* block = static_cast<char*>(Platform::Alloc(grown + 1));
  if (!block) return false;
  if (data_) memcpy(block, data_, length_ + 1);
  Platform::Free(data_);
  data_ = block;
  capacity_ = grown;
  return true;
}

String& String::Append(const char* bytes, size_t count) {
  if (failed_ || count == 0) return *this;
  if (!Reserve(length_ + count)) {
    // A text that could not be built whole is no text at all.
    Truncate(0);
    failed_ = true;
    return *this;
  }
  memcpy(data_ + length_, bytes, count);
  length_ += count;
  data_[length_] = 0;
  return *this;
}

String& String::Append(const char* text) { return Append(text, strlen(text)); }

void String::Truncate(size_t count) {
  if (count >= length_) return;
  length_ = count;
  data_[length_] = 0;
}

HeapBlock::HeapBlock(size_t size) : block_(static_cast<uint8_t*>(Platform::Alloc(size))) {}

HeapBlock::~HeapBlock() { Platform::Free(block_); }

bool TextEquals(const char* a, const char* b) { return strcmp(a, b) == 0; }

void CopyText(char* target, const char* source, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  while (n + 1 < size && source[n]) {
    target[n] = source[n];
    ++n;
  }
  target[n] = 0;
}

// ---- helpers --------------------------------------------------------------

int32_t MinInt(int32_t a, int32_t b) { return b < a ? b : a; }

uint16_t TextLength(const char* buffer) {
  uint16_t n = 0;
  while (buffer[n]) ++n;
  return n;
}

static bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// In a double-byte code page the trail byte of a character may be 0x5C, the
// backslash ("\x83\x5C" is one katakana in code page 932): texts are
// walked by whole characters, from the front. "/" and ":" are below every
// trail byte, so they never hide in a character.
const char* NextChar(const char* text) { return text + Platform::CharLength(text); }

// Position just after the last character of text[0, length), and whether it
// is a backslash.
bool EndsWithBackslash(const char* text, size_t length) {
  const char* last = nullptr;
  for (const char* p = text; p < text + length; p = NextChar(p)) last = p;
  return last && last + 1 == text + length && *last == '\\';
}

// Position (1-based) of the last "/", ":" or "\" character, 0 when there
// is none.
static size_t LastSeparator(const String& path) {
  size_t found = 0;
  for (const char* p = path.Text(); *p; p = NextChar(p))
    if (IsSeparator(*p)) found = size_t(p - path.Text()) + 1;
  return found;
}

String DirectoryPart(const String& path) {
  size_t n = path.Length();
  if (n == 0) return String();
  // A drive root such as C:\ stays as it is.
  if (n == 3 && memchr(path.Text(), ':', 3)) return path.Copy();
  size_t i = LastSeparator(path);
  if (i == 0) return String();
  if (path[i - 1] == ':') return String(path.Text(), i);
  if (i == 3 && path[1] == ':') return String(path.Text(), 3);
  return String(path.Text(), i - 1);
}

String NamePart(const String& path) {
  size_t i = LastSeparator(path);
  size_t count = path.Length() - i;
  return String(path.Text() + i, count > 255 ? 255 : count);
}

// Converts the whole text, whatever its length: the extraction pass joins a
// directory and an entry name that together may pass 255 characters.
char* ToBackslashes(char* buffer) {
  for (char* p = buffer; *p; ++p)
    if (*p == '/') *p = '\\';
  return buffer;
}

// Whether a directory search finds the path (a file or a directory). A path
// that ends in "\" is searched as path\*.* and so is true only for a
// directory with at least one entry ("." counts); the caller's text then stays
// as it is. Any other path has its "/" turned into "\" in place first.
bool PathExists(char* buffer) {
  size_t n = TextLength(buffer);
  if (n == 0) return false;
  Platform::FindData found;
  SearchGuard search;
  if (EndsWithBackslash(buffer, n)) {
    String pattern(buffer, n);
    pattern.Append("*.*");
    if (pattern.Failed()) return false;
    search = SearchGuard(Platform::FindFirst(ToBackslashes(pattern.Data()), &found));
  } else {
    ToBackslashes(buffer);
    search = SearchGuard(Platform::FindFirst(buffer, &found));
  }
  return search.Valid();
}

String TextFromBuffer(const char* bytes, uint16_t count) {
  const void* nul = memchr(bytes, 0, count);
  return String(bytes, nul ? static_cast<const char*>(nul) - bytes : count);
}

bool CreateDirectoryPath(const String& path, uint32_t* error) {
  String copy = path.Copy();
  if (copy.Failed()) {
    if (error) *error = 8;  // ERROR_NOT_ENOUGH_MEMORY
    return false;
  }
  if (EndsWithBackslash(copy.Text(), copy.Length())) copy.Truncate(copy.Length() - 1);
  // Ends the climb at a drive specifier such as C:, and at any path that
  // ends in a colon ("C:\out\x:"), whose directory part is itself.
  if (copy.Length() < 3 || copy[copy.Length() - 1] == ':') return true;

  // What stands there already ends the climb, a file too (the caller
  // checks what it got). An attribute lookup, not a search: Wine answers
  // it without a request to its server.
  if (Platform::GetAttributes(ToBackslashes(copy.Data())) != Platform::NoAttributes) return true;

  if (!CreateDirectoryPath(DirectoryPart(copy), error)) return false;
  uint32_t code = 0;
  if (!Platform::CreateDirectory(copy.Text(), &code)) {
    if (error) *error = code;
    return false;
  }
  return true;
}

char* AddBackslash(char* buffer) {
  size_t n = TextLength(buffer);
  if (!EndsWithBackslash(buffer, n)) {
    buffer[n] = '\\';
    buffer[n + 1] = 0;
  }
  return buffer;
}

char* RemoveBackslash(char* buffer) {
  size_t n = TextLength(buffer);
  if (EndsWithBackslash(buffer, n)) buffer[n - 1] = 0;
  return buffer;
}
