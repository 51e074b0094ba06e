// Entry names and texts as the stub will see them: conversion from the
// user's locale to the Windows ANSI code page the stub works in, and the
// rules a name must pass before it goes into an archive. Nothing here reads
// or writes files.
#pragma once

#include <string>

// Converts between the locale's encoding (UTF-8 in practice) and one Windows
// code page, refusing what the target cannot represent (no transliteration).
class TextCodec {
 public:
  // codePage: a Windows code page number such as 1252. Error() is set when
  // the system has no converter for it.
  explicit TextCodec(int codePage);
  ~TextCodec();
  TextCodec(const TextCodec&) = delete;
  TextCodec& operator=(const TextCodec&) = delete;

  const std::string& Error() const { return error_; }
  int CodePage() const { return codePage_; }
  // The code page's display name, e.g. "Windows-1252".
  std::string Name() const;

  // Locale text -> code page. False (and *why) when a character has no
  // representation or the input is not valid in the locale's encoding.
  // utf8Source: the text is UTF-8 whatever the locale (ZIP names flagged so).
  bool ToAnsi(const std::string& text, std::string& out, std::string* why = nullptr, bool utf8Source = false) const;
  // UTF-8 -> code page the way the stub converts a name flagged UTF-8: only
  // when the result converts back to the same text (iconv, like Windows'
  // best fit, maps a few characters to near ones, such as the yen sign to
  // 0x5C in 932). False leaves the stub with the UTF-8 bytes.
  bool ToAnsiExactly(const std::string& utf8, std::string& out) const;
  // Code page -> UTF-8, for messages and listings; undecodable bytes show as \xNN.
  std::string ToUtf8(const std::string& ansi) const;
  // Is text valid UTF-8?
  static bool IsUtf8(const std::string& text);

 private:
  int codePage_;
  std::string error_;
  void* toAnsi_ = nullptr;     // iconv_t, locale -> code page
  void* fromUtf8_ = nullptr;   // iconv_t, UTF-8 -> code page
  void* toUtf8_ = nullptr;     // iconv_t, code page -> UTF-8
};

// text as a piece of one terminal line: control characters shown as \xNN,
// so that a name or text from an archive can neither cut a message (a NUL)
// or break it, nor move the cursor, recolour or clear the screen (ESC, and
// CSI and OSC as UTF-8 C1 characters, C2 9B and C2 9D). The C0 controls,
// DEL and the UTF-8 forms of C1 (U+0080-U+009F, both bytes) are escaped;
// every other byte is kept, so UTF-8 and code-page text shows as it is.
std::string Printable(const std::string& text);

// The code page an archive's names and texts were made for, recorded as the
// last line of the ZIP comment ("tarvex-sfx32 codepage=932"), so that list
// and verify read them right without being told.
constexpr const char* CodePageMark = "tarvex-sfx32 codepage=";
// comment (the user's, or the source ZIP's) without an earlier mark, and a
// fresh mark for codePage as its last line.
std::string CommentWithCodePage(const std::string& comment, int codePage);
// The code page of a comment's mark; 0 when there is none (or not a number).
int CodePageInComment(const std::string& comment);

// Why the stub would refuse or mishandle this name (as stored, in the code
// page), or an empty text when it is fine. Checks: empty, NUL bytes, over
// 255 bytes, absolute, drive letters and colons, ".." components, the DOS
// device names (CON, NUL, AUX, PRN, COM1-9, LPT1-9, with or without an
// extension), and characters that Windows does not allow in file names.
// What the stub itself refuses (colons, control and forbidden characters,
// "..", device names) is named first, then what only the builder refuses.
// allowBackslash: "\" counts as a separator (names from existing ZIPs)
// rather than a refused character (names from a folder).
std::string NameProblem(const std::string& name, bool allowBackslash);
// The part of NameProblem that the stub refuses a name for too (or that
// keeps Windows from creating it); empty when none of it applies.
std::string RefusedNameProblem(const std::string& name, bool allowBackslash);

// MAX_PATH is 260 with the terminating NUL: 259 characters of path, which
// the stub's output path may not pass.
constexpr size_t MaxPathChars = 259;
// The extraction directory's length where the archive fixes none: a typical
// one such as C:\Users\<name>\AppData\Local\Temp.
constexpr size_t TypicalDirLength = 40;

// Longest name that is sure to fit the stub's 260-character output path
// behind a directory of dirLength characters and a backslash.
size_t PathRoomForName(size_t dirLength);
