// Building the configuration block, and reading back what the stub cannot
// tell afterwards.
#include "configblock.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>

namespace {

// Byte offsets in the block: the magic, the flags byte, the three text
// lengths, then the texts one after the other.
constexpr size_t MagicAt = 0;
constexpr size_t FlagsAt = 3;
constexpr size_t CaptionLengthAt = 4;
// The lengths stand in the same order as the texts, one byte each, which limits a text to 255
// bytes.
constexpr size_t DirLengthAt = 5;
constexpr size_t CommandLengthAt = 6;
// The texts have no terminators or gaps. A text is found by adding up the lengths before it: with
// a 10-byte caption the directory starts at 7 + 10 = 17.
constexpr size_t TextsAt = 7;
static_assert(ConfigTextRoom == ConfigBlockSize - TextsAt, "the texts fill the rest of the block");

// For the run and file choices a set bit means shown; for the overwrite choice a set bit means
// hidden. All defaults together give 0x03.
constexpr uint8_t FlagRunChoice = 0x01;
constexpr uint8_t FlagFileChoice = 0x02;
constexpr uint8_t FlagHideOverwrite = 0x04;
constexpr int OverwriteShift = 3;  // bits 3-4: 0 confirm, 1 overwrite, 2 keep

// Gives the policy already shifted into place: Overwrite is 0x08, Keep is 0x10.
uint8_t OverwriteBits(OverwritePolicy policy) {
  switch (policy) {
    case OverwritePolicy::Confirm: return 0 << OverwriteShift;
    case OverwritePolicy::Overwrite: return 1 << OverwriteShift;
    case OverwritePolicy::Keep: return 2 << OverwriteShift;
  }
  // Reached only by a value outside the enum, which then counts as Confirm.
  return 0;
}

// Checks for control characters, converts, then measures. An unset text succeeds with an empty
// out, so it is stored with length 0.
bool ConvertField(const char* label, const std::optional<std::string>& text, const TextCodec& codec, std::string& out,
                  std::string& error) {
  out.clear();
  if (!text) return true;
  // The stub puts each text into a one-line control or hands it to the
  // shell, where a tab, a line break or an escape byte only does harm.
  for (size_t i = 0; i < text->size(); ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and fall below 0x20 without this
    // cast.
    unsigned char c = static_cast<unsigned char>((*text)[i]);
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      error = std::string("the ") + label + " contains the control character " + hex + " at byte " + std::to_string(i) +
              "; the stub's texts are single lines of printable characters";
      return false;
    }
  }
  std::string why;
  if (!codec.ToAnsi(*text, out, &why)) {
    error = std::string("the ") + label + " cannot be stored: " + why;
    return false;
  }
  // Measured after conversion, since the stored bytes count and not those of the input.
  if (out.size() > 255) {
    error = std::string("the ") + label + " is " + std::to_string(out.size()) + " bytes in " + codec.Name() + ", " +
            std::to_string(out.size() - 255) + " over the limit of 255";
    return false;
  }
  return true;
}

}  // namespace

bool BuildConfigBlock(const BlockOptions& options, const TextCodec& codec, std::vector<uint8_t>& block, std::string& error) {
  std::string caption, dir, command;
  if (!ConvertField("caption", options.caption, codec, caption, error)) return false;
  if (!ConvertField("default directory", options.defaultDir, codec, dir, error)) return false;
  if (!ConvertField("command", options.command, codec, command, error)) return false;
  size_t total = caption.size() + dir.size() + command.size();
  // The sum is the tighter limit: 100 + 100 + 60 = 260 bytes is 11 over, though each text fits its
  // length byte. A single text of 250 bytes passes ConvertField and is refused here.
  if (total > ConfigTextRoom) {
    error = "caption + directory + command are " + std::to_string(total) + " bytes in " + codec.Name() + ", " +
            std::to_string(total - ConfigTextRoom) + " over the limit of " + std::to_string(ConfigTextRoom) + " (" +
            std::to_string(caption.size()) + " + " + std::to_string(dir.size()) + " + " + std::to_string(command.size()) + ")";
    return false;
  }

  uint8_t flags = 0;
  // An unset option takes its default here, so the block spells out the choice either way.
  if (options.showRunChoice.value_or(true)) flags |= FlagRunChoice;
  if (options.showFileList.value_or(true)) flags |= FlagFileChoice;
  if (options.hideOverwriteChoice.value_or(false)) flags |= FlagHideOverwrite;
  flags |= OverwriteBits(options.overwrite.value_or(OverwritePolicy::Confirm));

  // Unused bytes are zero so that equal options give equal blocks.
  block.assign(ConfigBlockSize, 0);
  memcpy(block.data() + MagicAt, "QJX", 3);
  block[FlagsAt] = flags;
  // The casts lose nothing, as ConvertField has held each text to 255 bytes.
  block[CaptionLengthAt] = uint8_t(caption.size());
  block[DirLengthAt] = uint8_t(dir.size());
  block[CommandLengthAt] = uint8_t(command.size());
  size_t at = TextsAt;
  // This order must match the length bytes; the check of the total keeps the copies inside the
  // block.
  for (const std::string* text : {&caption, &dir, &command}) {
    memcpy(block.data() + at, text->data(), text->size());
    at += text->size();
  }
  return true;
}

// Tests the size alone and not the magic, so it suits blocks built here; StoredDefaultDir is the
// one for bytes from a file.
size_t StoredDefaultDirLength(const std::vector<uint8_t>& block) {
  return block.size() == ConfigBlockSize ? block[DirLengthAt] : 0;
}

std::optional<std::string> StoredDefaultDir(const std::vector<uint8_t>& block) {
  if (block.size() != ConfigBlockSize || memcmp(block.data() + MagicAt, "QJX", 3) != 0) return std::nullopt;
  size_t at = TextsAt + block[CaptionLengthAt];
  size_t length = block[DirLengthAt];
  // The lengths come from the file and may not fit: caption 200 and directory 60 give 207 + 60 =
  // 267, past 256, so no directory is returned.
  if (length == 0 || at + length > block.size()) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(block.data()) + at, length);
}

namespace {

// Folders below a drive's root where only administrators and the system
// may write: the program folders and the system folder, whose Temp folder
// lets every user make files and folders in it. The root itself and
// ProgramData let every user make a folder of their own there, so they
// are not listed.
struct ProtectedFolder {
  const char* name;
  const char* open;  // a folder in it that users may write, or null
};
constexpr ProtectedFolder ProtectedFolders[] = {
    {"Program Files", nullptr}, {"Program Files (x86)", nullptr}, {"Program Files (Arm)", nullptr},
    {"Windows", "Temp"},        {"WINNT", "Temp"},
};

bool SameFolderName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The folders of a path after its drive, as Windows normalises them:
// either slash, runs of them as one, "." and ".." resolved, a single dot
// at the end of a name dropped, and at the end of the path every dot and
// blank.
std::vector<std::string> FoldersAfterDrive(const std::string& dir) {
  std::vector<std::string> folders;
  for (size_t at = 2; at <= dir.size();) {
    size_t end = std::min(dir.find_first_of("\\/", at), dir.size());
    std::string name = dir.substr(at, end - at);
    at = end + 1;
    if (name == "..") {
      if (!folders.empty()) folders.pop_back();
      continue;
    }
    if (name.size() >= 2 && name.back() == '.' && name[name.size() - 2] != '.') name.pop_back();
    if (end == dir.size())
      while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (!name.empty() && name != ".") folders.push_back(name);
  }
  return folders;
}

}  // namespace

std::vector<std::string> DefaultDirWarnings(const std::string& dir, Elevation elevation) {
  std::vector<std::string> out;
  if (dir == TempDirText) return out;
  const std::string quoted = "the default directory \"" + dir + "\"";
  bool drive = dir.size() >= 3 && isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':' &&
               (dir[2] == '\\' || dir[2] == '/');
  bool unc = dir.compare(0, 2, "\\\\") == 0;
  if (dir[0] == '/' || dir[0] == '~')
    out.push_back(quoted + " looks like a Unix path; the stub needs a Windows one such as C:\\Name");
  else if (!drive && !unc && dir[0] != '%')  // "%ProgramFiles%\\..." is meant to be absolute
    out.push_back(quoted + " is relative: the stub extracts below whatever directory is current when it starts "
                           "(give a drive, as in C:\\Name)");
  size_t open = dir.find('%');
  if (open != std::string::npos && dir.find('%', open + 1) != std::string::npos && dir.find('%', open + 1) > open + 1)
    out.push_back(quoted + " holds %VARIABLE%: the stub shows it literally and does not expand it, so the files "
                           "would go into a directory of that name");
  std::vector<std::string> folders = drive ? FoldersAfterDrive(dir) : std::vector<std::string>();
  if (elevation == Elevation::Admin || folders.empty()) return out;
  for (const ProtectedFolder& p : ProtectedFolders) {
    if (!SameFolderName(folders[0], p.name) || (p.open && folders.size() > 1 && SameFolderName(folders[1], p.open)))
      continue;
    const std::string folder = p.name;
    const std::string root = dir.substr(0, 2) + "\\";
    // highestAvailable elevates administrators only: a standard user runs
    // the program with their own rights, as with asInvoker.
    const std::string who = elevation == Elevation::Invoker
                                ? "the program runs with the rights of whoever starts it (--elevation invoker): a "
                                  "standard user, and an administrator under UAC,"
                                : "--elevation highest asks only administrators to elevate: a standard user";
    out.push_back(quoted + " lies in " + root + folder + ", where only administrators may write, and " + who +
                  " would get \"Error in directory ..\" or \"Can't open the file ..\" for every file; give "
                  "--elevation admin, or a folder that users may write, such as " + root +
                  (folders.size() > 1 ? folders.back() : std::string("Name")) + " or --temp-dir");
    break;
  }
  return out;
}
