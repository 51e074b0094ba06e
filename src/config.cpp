// The configuration block behind the stub, and the command run after a
// complete extraction.
//
// Block layout at StubSize (all single bytes): "QJX", flags, caption length
// C, directory length D, command length K, then the three texts without
// terminators. The block always takes 256 bytes; the archive follows it.
#include "config.h"

#include <string.h>

#include <utility>

#include "resource.h"
#include "state.h"

namespace {

// Flags byte of the block.
constexpr uint8_t FlagRunChoice = 0x01;
constexpr uint8_t FlagFileChoice = 0x02;
constexpr uint8_t FlagHideOverwrite = 0x04;
constexpr uint8_t FlagOverwriteMask = 0x18;

// The texts are read one after the other from offset 7. Their lengths are
// not checked against the block, so up to 3 x 255 bytes may follow the
// header; bytes that the file does not hold read as 0.
constexpr size_t HeaderBytes = 7;
constexpr size_t MaxBlockRead = HeaderBytes + 3 * 255;

void SetText(char* target, const uint8_t* source, uint8_t length) {
  memcpy(target, source, length);
  target[length] = 0;
}

}  // namespace

void ReadConfigBlock() {
  ArchiveStart = StubSize;
  HasCommand = HasDefaultDir = HasCaption = false;
  AllowFileChoice = AllowRunChoice = true;
  HideOverwriteChoice = false;
  DefaultOverwriteButton = IDC_MAIN_CONFIRM;

  uint32_t error = 0;
  if (Platform::SeekFile(ArchiveHandle, ArchiveStart, &error) == 0xFFFFFFFFu && error != 0) return;

  uint8_t block[MaxBlockRead];
  memset(block, 0, sizeof block);
  if (Platform::ReadBytes(ArchiveHandle, block, 3) < 3) return;
  if (block[0] != 'Q' || block[1] != 'J' || block[2] != 'X') return;
  ArchiveStart += 256;

  // Read as much as the block header and texts can span; a file that ends
  // inside leaves the rest 0, so every length and text is defined.
  uint32_t got = 0;
  while (got < MaxBlockRead - 3) {
    uint32_t n = Platform::ReadBytes(ArchiveHandle, block + 3 + got, MaxBlockRead - 3 - got);
    if (n == 0) break;
    got += n;
  }

  uint8_t flags = block[3];
  if (!(flags & FlagRunChoice)) AllowRunChoice = false;
  if (!(flags & FlagFileChoice)) AllowFileChoice = false;
  if (flags & FlagHideOverwrite) HideOverwriteChoice = true;
  switch ((flags & FlagOverwriteMask) >> 3) {
    case 1: DefaultOverwriteButton = IDC_MAIN_OVERWRITE; break;
    case 2: DefaultOverwriteButton = IDC_MAIN_KEEP; break;
    default: break;
  }

  uint8_t captionLength = block[4], dirLength = block[5], commandLength = block[6];
  HasCaption = captionLength != 0;
  HasDefaultDir = dirLength != 0;
  HasCommand = commandLength != 0;

  const uint8_t* text = block + HeaderBytes;
  SetText(CaptionText, text, captionLength);
  text += captionLength;
  if (HasDefaultDir) {
    SetText(DefaultDirText, text, dirLength);
    if (TextEquals(DefaultDirText, "><")) {
      // The temporary directory comes with its trailing backslash. One that
      // the system cannot report, or that would not fit the 255 characters of
      // the extraction directory, is not used: the current directory applies.
      uint32_t length = Platform::GetTempPath(260, DefaultDirText);
      if (length == 0 || length > 254) {
        HasDefaultDir = false;
        DefaultDirText[0] = 0;
      }
    }
  }
  text += dirLength;
  SetText(CommandText, text, commandLength);
}

// ---- the command run after extraction -------------------------------------
//
// CommandText is "program|parameters"; only the first "|" divides, later ones
// belong to the parameters. "><" anywhere stands for the extraction
// directory with its trailing backslash.

namespace {

// The extraction directory as "><" stands for it: with one trailing
// backslash, which is also left in ExtractDir. AddBackslash needs two bytes
// behind the text; a 255-character directory has only one, so it gets its
// backslash in the returned text alone and ExtractDir stays as it is.
String MarkerText() {
  size_t length = TextLength(ExtractDir);
  String directory(ExtractDir, length);
  if (EndsWithBackslash(ExtractDir, length)) return directory;
  if (length + 2 <= sizeof ExtractDir) AddBackslash(ExtractDir);
  directory.Append('\\');
  return directory;
}

// The short form of an existing path, through GetShortPathNameA converting
// in place with the part's own length as the room; the part unchanged when
// the call fails or the short form does not fit that room.
String ShortForm(String part) {
  if (part.Empty() || part.Failed()) return part;
  uint32_t room = static_cast<uint32_t>(part.Length() + 1);
  HeapBlock text(room);
  if (!text.Get()) return part;
  memcpy(text.Text(), part.Text(), room);
  uint32_t length = Platform::GetShortPathName(text.Text(), text.Text(), room);
  if (length == 0 || length >= room) return part;
  return String(text.Text(), length);
}

}  // namespace

String BuildCommandPart(int which) {
  String directory = MarkerText();
  if (directory.Failed()) return directory;
  const char* command = CommandText;
  size_t length = TextLength(CommandText);

  // The "|" byte 0x7C is also a trail byte in code pages 932, 936 and 950,
  // so it divides only where a character starts.
  const char* bar = nullptr;
  for (const char* p = command; *p && !bar; p = NextChar(p))
    if (*p == '|') bar = p;
  const char* from = command;
  const char* end = bar ? bar : command + length;
  if (which != 1) {
    from = bar ? bar + 1 : command + length;
    end = command + length;
  }

  // Left to right over the command text itself, so the directory text that
  // goes in is never searched again (a directory may contain "><").
  String part;
  const char* run = from;
  for (const char* p = from; p < end; ++p) {
    if (p + 1 < end && p[0] == '>' && p[1] == '<') {
      part.Append(run, p - run).Append(directory);
      run = p + 2;
      ++p;
    }
  }
  part.Append(run, end - run);
  return ShortForm(std::move(part));
}

void RunCommand(int checkState) {
  if (checkState != 1 || !HasCommand) return;
  String program = BuildCommandPart(1);
  String parameters = BuildCommandPart(2);
  // A part that could not be built whole must not start a cut command.
  if (program.Failed() || parameters.Failed()) return;
  Platform::ShellOpen(program.Text(), parameters.Text());
}
