// Host implementation of the platform seam (see platform_host.h): Windows
// paths on a real directory tree, files through POSIX calls or memory, and a
// model of the dialog, its lists and prompts for tests and host tools.
#include "platform_host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "resource.h"

namespace {

// One struct serves real files, memory files and sinks; fd, memory and discard tell which.
// CloseFile only marks it, and State::files keeps it until Reset, so a sink's bytes can still be
// examined after it is closed.
struct HostFile {
  int fd = -1;                 // a real file, or
  bool memory = false;         // bytes in memory (read) or a sink (write)
  bool discard = false;        // a sink that keeps only the count of bytes written
  std::vector<uint8_t> data;
  // Where the next read or write of a memory file takes place. For a discarding sink it is also
  // the number of bytes written, since nothing else is kept.
  size_t position = 0;
  // A regular file opened for reading: position is its file pointer, and
  // reads are positioned (pread), so a seek costs no system call.
  bool positioned = false;
  // What the last refill read of such a file, at cacheAt: many small reads
  // (the records and data of tiny entries) cost one system call between
  // them. The archive does not change while it is read.
  std::vector<uint8_t> cache;
  // File offset of cache[0]; the cache stands for the bytes from cacheAt up to cacheAt +
  // cache.size().
  size_t cacheAt = 0;
  // Tells a file that was not read yet from one whose refill found nothing. Without it a new file
  // at position 0 with its empty cache would pass for one at its end, and the first read would
  // deliver 0 bytes.
  bool cacheFilled = false;
  bool closed = false;
};

// Reads of a positioned file smaller than this go through its cache.
constexpr size_t ReadCacheSize = 64 * 1024;

// The full result of a search, gathered by FindFirst, so files created while the caller walks it
// do not show up. The handle owns it and FindClose deletes it; State knows nothing of it.
struct HostSearch {
  std::vector<Platform::FindData> entries;
  size_t next = 0;
};

// The items stay in ListAdd's order. The selection is held in each item, so it moves along when an
// insertion shifts the indices.
struct HostList {
  struct Item {
    std::string text;
    bool selected = false;
  };
  std::vector<Item> items;
};

struct HostDialog {
  std::map<int, HostList> lists;
  std::string status;
  // A single id is enough, as only one button of the radio group can be checked.
  int checkedRadio = IDC_MAIN_CONFIRM;
};

struct OverwriteScript {
  bool yes;
  bool dontAskAgain;
};

struct State {
  std::string root;
  char drive = 'C';
  std::vector<std::string> currentDir;  // components below the drive root
  std::string tempPath = "C:\\TEMP\\";
  std::map<int, std::string> shellFolders;
  std::vector<std::unique_ptr<HostFile>> files;
  std::vector<std::unique_ptr<HostDialog>> dialogs;
  std::map<std::string, uint32_t> attributes;
  std::vector<HostSeam::Message> messages;
  std::deque<std::string> passwords;
  std::deque<OverwriteScript> overwrites;
  int passwordPrompts = 0;
  int overwritePrompts = 0;
  std::vector<std::string> promptNames;
  std::vector<HostSeam::Started> shellOpens;
  std::vector<HostSeam::Started> programsRun;
  uint32_t runProgramResult = 33;
  int pumped = 0;
  int answered = 0;
  std::function<void(int)> onPump;
  // Bytes that may still be written, over all files together. SIZE_MAX means no limit and is not
  // counted down.
  size_t writeLimit = SIZE_MAX;
  bool failNextClose = false;
  bool failListCompares = false;
  uint32_t codePage = 1252;
};

// The state is built on the first call, so it is ready even when another static initializer uses
// the seam.
State& S() {
  static State state;
  return state;
}

// A plain cast: InvalidFile comes out as a non-null pointer that must not be followed, so callers
// compare the handle before they touch a member.
HostFile* AsFile(Platform::File file) { return static_cast<HostFile*>(file); }

// Folds A to Z only; bytes of 0x80 and above stay as they are. Callers pass unsigned char values,
// so such bytes order after ASCII instead of turning negative.
int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower((unsigned char)a[i]) != Lower((unsigned char)b[i])) return false;
  return true;
}

// The sign gives the order. When one text is the beginning of the other, the shorter comes first:
// "ab" against "ABC" gives -1.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = Lower((unsigned char)a[i]) - Lower((unsigned char)b[i]);
    if (d) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Splits by whole characters of the modelled code page, as Win32 does: a
// trail byte 0x5C is part of its character, not a separator.
void Split(const std::string& text, std::vector<std::string>& parts) {
  std::string part;
  for (size_t i = 0; i < text.size();) {
    // CharLength looks at the byte after the current one; c_str() has a NUL there at the end of
    // the text, which makes a lone last byte count as 1.
    size_t n = Platform::CharLength(text.c_str() + i);
    if (n == 1 && (text[i] == '\\' || text[i] == '/')) {
      parts.push_back(part);
      part.clear();
    } else {
      part.append(text, i, n);
    }
    i += n;
  }
  // The last part is added even when empty, so "a\b\" gives "a", "b" and "". Resolve drops the
  // empty ones.
  parts.push_back(part);
}

// Resolves a Windows path to a drive and its components, like the Win32
// path rules: "X:\a", "X:a", "\a", "\\server\share\a" and relative paths.
void Resolve(const char* path, char& drive, std::vector<std::string>& components) {
  State& s = S();
  std::string p(path);
  std::vector<std::string> raw;
  if (p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/')) {
    drive = '#';  // UNC paths live below <root>/UNC
    components.clear();
    // Server and share become ordinary components: "\\server\share\a" ends up as
    // <root>/UNC/server/share/a.
    Split(p.substr(2), raw);
  } else if (p.size() >= 2 && p[1] == ':') {
    // Drive letters are folded to upper case so that "c:" and "C:" lead to the same host
    // directory; the components keep their case.
    drive = static_cast<char>(toupper((unsigned char)p[0]));
    bool absolute = p.size() >= 3 && (p[2] == '\\' || p[2] == '/');
    // Only one current directory is modelled, not one for each drive. With C:\A current, "C:b"
    // becomes C:\A\b, while "D:b" starts at the root of D.
    components = (!absolute && drive == s.drive) ? s.currentDir : std::vector<std::string>();
    Split(p.substr(absolute ? 3 : 2), raw);
  } else if (!p.empty() && (p[0] == '\\' || p[0] == '/')) {
    drive = s.drive;
    components.clear();
    Split(p.substr(1), raw);
  } else {
    drive = s.drive;
    components = s.currentDir;
    Split(p, raw);
  }
  for (const std::string& part : raw) {
    // Empty parts come from doubled or trailing separators, so "a\\b\" resolves like "a\b".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to take away and ".." has no effect: "C:\..\a" is "C:\a".
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(part);
  }
}

// With root /tmp/t, drive C and the components A and b this gives /tmp/t/C/A/b. Case is kept, so
// whether "A" and "a" are one file is up to the host file system.
std::string Join(char drive, const std::vector<std::string>& components) {
  std::string out = S().root + "/" + (drive == '#' ? std::string("UNC") : std::string(1, drive));
  for (const std::string& c : components) out += "/" + c;
  return out;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool IsWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// What Win32 does not touch, whatever the host's file system would allow.
enum class Refusal {
  None,
  // A UNC path: a share on a network that the model has none of. Every
  // call on one fails (Wine: ERROR_PATH_NOT_FOUND for CreateDirectoryA).
  Network,
  // A name holding "< > | \"", "*" or "?" (wildcards only in the last
  // component of a search) or a control character: ERROR_INVALID_NAME.
  // Checked at character starts, so a trail byte 0x7C is no "|". In a
  // search's last component "<", ">" and "\"" are the DOS wildcards of
  // Win32, which Windows and Wine match differently: the model takes them
  // as they stand, so they match nothing, as no name can hold them.
  InvalidName,
};

Refusal WindowsRefuses(const char* path, bool search = false) {
  if (path[0] == '/') return Refusal::None;  // a host path
  if (IsWindowsSeparator(path[0]) && IsWindowsSeparator(path[1])) return Refusal::Network;
  const char* last = path;
  for (const char* p = path; *p; p += Platform::CharLength(p))
    if (IsWindowsSeparator(*p)) last = p + 1;
  for (const char* p = path; *p; p += Platform::CharLength(p)) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool inPattern = search && p >= last;
    if (c < 0x20 || c == '|') return Refusal::InvalidName;
    if (!inPattern && (c == '*' || c == '?' || c == '<' || c == '>' || c == '"')) return Refusal::InvalidName;
  }
  return Refusal::None;
}

// A Windows path that ends in a separator names a directory: Win32 takes no
// file for it. The last character counts, not a trail byte 0x5C.
bool EndsInSeparator(const char* path) {
  if (path[0] == '/') return false;
  const char* last = nullptr;
  for (const char* p = path; *p; p += Platform::CharLength(p)) last = p;
  return last && IsWindowsSeparator(*last);
}

// Win32-style wildcard match without regard to case: "*" any run of
// characters, "?" exactly one, "*.*" matches all. Only the latest "*" is
// ever retried (one more character for it each time), which is enough: an
// earlier star could only take characters the latest one can take as
// well. So the work is at most pattern length times name length, where
// trying every split for every star grows exponentially with the stars.
bool Matches(const char* pattern, const char* name) {
  // Tested ahead of the general rules because there the dot is a literal, and a name without a dot
  // would not match.
  if (strcmp(pattern, "*.*") == 0) return true;
  const char* star = nullptr;    // the latest "*" met
  const char* resume = nullptr;  // the first character of the name that it does not take yet
  while (*name) {
    if (*pattern == '*') {
      // The star takes nothing at first; it grows only when what follows it fails to match.
      star = pattern++;
      resume = name;
    } else if (*pattern && (*pattern == '?' || Lower((unsigned char)*pattern) == Lower((unsigned char)*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      // Back to just behind the star, which takes one more character. For "*ab" and "aab", "b"
      // fails against the second "a", so the star takes the first "a" and "ab" then matches the
      // rest.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Trailing stars may stand for nothing, but any other leftover needs a character: "a?" does not
  // match "a".
  return *pattern == 0;
}

Platform::FindData MakeFindData(const std::string& hostPath, const std::string& name) {
  Platform::FindData found{};
  struct stat st;
  // stat follows links, so a link to a directory gets the directory bit here; lstat below looks at
  // the link itself.
  if (stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) found.attributes |= Platform::AttrDirectory;
  if (!(found.attributes & Platform::AttrDirectory)) found.attributes |= Platform::AttrArchive;
  // A symbolic link is a reparse point on Windows (a directory link also
  // keeps its directory bit).
  if (lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) found.attributes |= Platform::AttrReparsePoint;
  auto it = S().attributes.find(hostPath);
  if (it != S().attributes.end()) found.attributes |= it->second;
  // A name longer than the Win32 field is cut to 259 bytes and still gets its NUL.
  snprintf(found.name, sizeof found.name, "%s", name.c_str());
  return found;
}

HostDialog* AsDialog(Platform::Window window) { return static_cast<HostDialog*>(window); }

// A list is created empty the first time its id is used, so a new dialog needs no setup.
HostList& ListOf(Platform::Window dialog, int id) { return AsDialog(dialog)->lists[id]; }

// Notes the current directory at the moment of the start, so a test can check where a program
// would have run even if the directory changes later.
HostSeam::Started Record(const std::string& file, const std::string& parameters) {
  char current[512];
  Platform::GetCurrentDirectory(sizeof current, current);
  return HostSeam::Started{file, parameters, current};
}

}  // namespace

// ============================================================================
// HostSeam
// ============================================================================

namespace HostSeam {

void Reset(const std::string& root) {
  State& s = S();
  // Frees all files and dialogs of the previous run; handles obtained before this call must not be
  // used afterwards.
  s = State();
  s.root = root;
  while (!s.root.empty() && s.root.back() == '/') s.root.pop_back();
  mkdir(s.root.c_str(), 0777);
  // Only drive C gets its directory. Files on another drive cannot be opened or created until that
  // drive's directory exists below the root.
  mkdir((s.root + "/C").c_str(), 0777);
}

std::string HostPath(const char* windowsPath) {
  // A leading "/" marks a host path, which passes through unchanged, so tests can hand real paths
  // to the seam. FindFirst and SetCurrentDirectory call Resolve directly and take such a path from
  // the root of the current drive.
  if (windowsPath[0] == '/') return windowsPath;
  char drive;
  std::vector<std::string> components;
  Resolve(windowsPath, drive, components);
  return Join(drive, components);
}

Platform::File MemoryFile(const void* data, size_t size) {
  auto file = std::make_unique<HostFile>();
  file->memory = true;
  // The bytes are copied, so the caller's buffer may go away. MemorySink relies on a null pointer
  // with size 0 being an empty range.
  file->data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  S().files.push_back(std::move(file));
  // The vector holds pointers, so the address handed out as the handle stays valid while further
  // files are added.
  return S().files.back().get();
}

Platform::File MemorySink() { return MemoryFile(nullptr, 0); }

Platform::File DiscardingSink() {
  Platform::File sink = MemorySink();
  AsFile(sink)->discard = true;
  return sink;
}

size_t BytesWritten(Platform::File sink) {
  HostFile* file = AsFile(sink);
  // Meant for sinks: a real file keeps no bytes in data and gives 0.
  return file->discard ? file->position : file->data.size();
}

const std::vector<uint8_t>& SinkData(Platform::File sink) { return AsFile(sink)->data; }

// Sets what may be written from now on. With a limit of 10, two writes of 6 bytes deliver 6 and 4,
// and later ones 0, like a disk that fills up.
void LimitWrites(size_t limit) { S().writeLimit = limit; }

void FailNextClose() { S().failNextClose = true; }

void SetTempPath(const std::string& windowsPath) { S().tempPath = windowsPath; }

void SetCodePage(uint32_t codePage) { S().codePage = codePage; }

uint32_t CodePage() { return S().codePage; }

namespace {

// iconv between UTF-8 and the modelled code page, all or nothing.
bool Convert(const char* from, const char* to, const std::string& in, std::string& out) {
  // iconv_open takes the target encoding first, the reverse of this function's parameters.
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  // Closes the descriptor on each return below; it fits a unique_ptr<void> because iconv_t is a
  // void pointer here.
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
  // Room for the text to grow, as one byte of a code page can take three in UTF-8; the fixed part
  // keeps the buffer from being empty for an empty text.
  out.assign(in.size() * 4 + 16, '\0');
  // iconv wants a non-const pointer but does not write to the input.
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  // On failure out holds unfinished bytes and must not be used. A positive result counts inexact
  // conversions and passes here, which is why Utf8ToAnsi converts back and compares.
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) || srcLeft != 0) return false;
  out.resize(out.size() - dstLeft);
  return true;
}

std::string CodePageName() { return "CP" + std::to_string(S().codePage); }

}  // namespace

bool ToAnsi(const std::string& utf8, std::string& ansi) { return Convert("UTF-8", CodePageName().c_str(), utf8, ansi); }

bool FromAnsi(const std::string& ansi, std::string& utf8) { return Convert(CodePageName().c_str(), "UTF-8", ansi, utf8); }

size_t Utf8Characters(const std::string& utf8) {
  size_t n = 0;
  // Counts the bytes that begin a character: continuation bytes have the form 10xxxxxx and are
  // skipped, so C3 A9 counts as one.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// An empty path makes GetShellFolder report the folder as missing, just like an id that was not
// set.
void SetShellFolder(int folder, const std::string& windowsPath) { S().shellFolders[folder] = windowsPath; }

// The path is resolved now, against the current directory of this moment. It need not exist yet;
// bits set earlier for the same path are replaced.
void SetAttributes(const char* windowsPath, uint32_t attributes) { S().attributes[HostPath(windowsPath)] = attributes; }

Platform::Window NewDialog() {
  S().dialogs.push_back(std::make_unique<HostDialog>());
  return S().dialogs.back().get();
}

std::vector<std::string> ListItems(Platform::Window dialog, int listId) {
  std::vector<std::string> out;
  for (auto& item : ListOf(dialog, listId).items) out.push_back(item.text);
  return out;
}

std::vector<bool> ListSelection(Platform::Window dialog, int listId) {
  std::vector<bool> out;
  for (auto& item : ListOf(dialog, listId).items) out.push_back(item.selected);
  return out;
}

std::string StatusText(Platform::Window dialog) { return AsDialog(dialog)->status; }

int CheckedOverwriteButton(Platform::Window dialog) { return AsDialog(dialog)->checkedRadio; }

void CheckOverwriteButton(Platform::Window dialog, int id) { AsDialog(dialog)->checkedRadio = id; }

const std::vector<Message>& Messages() { return S().messages; }

void FailListCompares(bool fail) { S().failListCompares = fail; }

void ClearMessages() { S().messages.clear(); }

// Answers are used up in the order they were queued; a prompt that finds none left gets an empty
// password.
void QueuePassword(const std::string& text) { S().passwords.push_back(text); }

void QueueOverwrite(bool yes, bool dontAskAgain) { S().overwrites.push_back({yes, dontAskAgain}); }

int PasswordPrompts() { return S().passwordPrompts; }

int OverwritePrompts() { return S().overwritePrompts; }

std::vector<std::string> OverwritePromptNames() { return S().promptNames; }

const std::vector<Started>& ShellOpens() { return S().shellOpens; }

const std::vector<Started>& ProgramsRun() { return S().programsRun; }

void SetRunProgramResult(uint32_t result) { S().runProgramResult = result; }

int MessagesPumped() { return S().pumped; }

int AnswerChecks() { return S().answered; }

// The hook runs inside PumpOneMessage and gets the running count, 1 for the first call, so a test
// can act at a chosen point of a pass.
void OnPump(std::function<void(int pumped)> hook) { S().onPump = std::move(hook); }

}  // namespace HostSeam

// ============================================================================
// Platform, host side
// ============================================================================

namespace Platform {

// All bits set, the same value as INVALID_HANDLE_VALUE, so null is not the mark of a failed open.
File const InvalidFile = reinterpret_cast<File>(~uintptr_t(0));
Search const InvalidSearch = reinterpret_cast<Search>(~uintptr_t(0));

// malloc(0) may return null, which callers would take for a failure; asking for one byte leaves
// null to mean just that.
void* Alloc(size_t size) { return malloc(size ? size : 1); }

void Free(void* block) { free(block); }

File OpenForReading(const char* path) {
  if (WindowsRefuses(path) != Refusal::None || EndsInSeparator(path)) return InvalidFile;
  int fd = open(HostSeam::HostPath(path).c_str(), O_RDONLY);
  if (fd < 0) return InvalidFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return InvalidFile;
  }
  auto file = std::make_unique<HostFile>();
  file->fd = fd;
  file->positioned = S_ISREG(st.st_mode);
  S().files.push_back(std::move(file));
  return S().files.back().get();
}

File CreateForWriting(const char* path) {
  if (WindowsRefuses(path) != Refusal::None || EndsInSeparator(path)) return InvalidFile;
  std::string host = HostSeam::HostPath(path);
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return InvalidFile;
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return InvalidFile;
  auto file = std::make_unique<HostFile>();
  file->fd = fd;
  S().files.push_back(std::move(file));
  return S().files.back().get();
}

uint32_t ReadBytes(File handle, void* buffer, uint32_t count) {
  HostFile* file = AsFile(handle);
  if (handle == InvalidFile || !file || file->closed) return 0;
  if (file->memory) {
    // A seek may have put the position behind the end; the comparison keeps the subtraction from
    // wrapping around.
    size_t left = file->position < file->data.size() ? file->data.size() - file->position : 0;
    size_t n = std::min<size_t>(left, count);
    if (n) memcpy(buffer, file->data.data() + file->position, n);
    file->position += n;
    return static_cast<uint32_t>(n);
  }
  // Larger reads go straight to the caller's buffer and leave the cache as it is.
  if (file->positioned && count < ReadCacheSize) {
    size_t at = file->position;
    // The whole request must lie in the cache. With 65536 bytes held from 0, a read of 46 at 65500
    // would end at 65546, so the cache is filled anew from 65500 instead of joining two pieces.
    if (at < file->cacheAt || at + count > file->cacheAt + file->cache.size()) {
      // A short cache is the end of the file: a read there needs no refill.
      bool atEnd = file->cacheFilled && file->cache.size() < ReadCacheSize && at >= file->cacheAt &&
                   at <= file->cacheAt + file->cache.size();
      if (!atEnd) {
        file->cache.resize(ReadCacheSize);
        size_t held = 0;
        // pread may deliver less than asked before the end. Reading on until the cache is full or
        // nothing comes is what lets a short cache mean the end of the file.
        while (held < ReadCacheSize) {
          ssize_t n = pread(file->fd, file->cache.data() + held, ReadCacheSize - held, off_t(at + held));
          if (n <= 0) break;
          held += size_t(n);
        }
        file->cache.resize(held);
        file->cacheAt = at;
        file->cacheFilled = true;
      }
    }
    size_t offset = at - file->cacheAt;
    // Gives what the cache still holds, which is less than count only at the end of the file, and
    // 0 at or behind it.
    size_t n = offset < file->cache.size() ? std::min<size_t>(count, file->cache.size() - offset) : 0;
    if (n) memcpy(buffer, file->cache.data() + offset, n);
    file->position += n;
    return static_cast<uint32_t>(n);
  }
  uint32_t done = 0;
  // Goes on after short reads, so fewer than count bytes mean the end of the file or an error.
  while (done < count) {
    uint8_t* into = static_cast<uint8_t*>(buffer) + done;
    ssize_t n = file->positioned ? pread(file->fd, into, count - done, off_t(file->position))
                                 : read(file->fd, into, count - done);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
    file->position += size_t(n);
  }
  return done;
}

uint32_t ReadAt(File handle, uint32_t position, void* buffer, uint32_t count) {
  uint32_t error = 0;
  // A position of 0x80000000 or more turns negative in the cast, and SeekFile refuses it, so the
  // result is 0. On success the position ends up behind the bytes read, as the seam requires.
  if (SeekFile(handle, static_cast<int32_t>(position), &error) == 0xFFFFFFFFu && error != 0) return 0;
  return ReadBytes(handle, buffer, count);
}

uint32_t WriteBytes(File handle, const void* buffer, uint32_t count) {
  HostFile* file = AsFile(handle);
  if (handle == InvalidFile || !file || file->closed) return 0;
  State& s = S();
  // A write over the limit is shortened, not refused, so callers must compare the returned count
  // with what they asked for.
  uint32_t allowed = static_cast<uint32_t>(std::min<size_t>(count, s.writeLimit));
  s.writeLimit -= s.writeLimit == SIZE_MAX ? 0 : allowed;
  if (file->discard) {
    file->position += allowed;
    return allowed;
  }
  if (file->memory) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // Writing after a seek behind the end fills the gap with zeros, as a real file would.
    if (file->position > file->data.size()) file->data.resize(file->position);
    size_t end = file->position + allowed;
    // Grows only when needed: overwriting bytes in the middle, such as a header filled in later,
    // keeps what follows them.
    if (end > file->data.size()) file->data.resize(end);
    if (allowed) memcpy(file->data.data() + file->position, bytes, allowed);
    file->position = end;
    return allowed;
  }
  uint32_t done = 0;
  // write may take only part of the bytes; on an error the count reached so far is returned.
  while (done < allowed) {
    ssize_t n = write(file->fd, static_cast<const uint8_t*>(buffer) + done, allowed - done);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

uint32_t SeekFile(File handle, int32_t position, uint32_t* error) {
  HostFile* file = AsFile(handle);
  *error = 0;
  if (handle == InvalidFile || !file || file->closed) {
    *error = 6;  // ERROR_INVALID_HANDLE
    return 0xFFFFFFFFu;
  }
  if (position < 0) {
    *error = 131;  // ERROR_NEGATIVE_SEEK
    return 0xFFFFFFFFu;
  }
  // Just a number to remember for these files. It may lie behind the end, where reads deliver 0.
  if (file->memory || file->positioned) {
    file->position = static_cast<size_t>(position);
  } else if (lseek(file->fd, position, SEEK_SET) < 0) {
    *error = 87;  // ERROR_INVALID_PARAMETER
    return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(position);
}

bool CloseFile(File handle) {
  HostFile* file = AsFile(handle);
  if (handle == InvalidFile || !file || file->closed) return false;
  // Set before anything can fail, so a second close returns false and cannot close a descriptor
  // number that was reused meanwhile.
  file->closed = true;
  // The request to fail is used up by this one close. The descriptor is closed all the same; only
  // the result says otherwise.
  bool failed = S().failNextClose;
  S().failNextClose = false;
  if (file->fd >= 0 && close(file->fd) != 0) return false;
  return !failed;
}

bool DeleteFile(const char* path) {
  return WindowsRefuses(path) == Refusal::None && unlink(HostSeam::HostPath(path).c_str()) == 0;
}

bool ReplaceFile(const char* source, const char* target) {
  return WindowsRefuses(source) == Refusal::None && WindowsRefuses(target) == Refusal::None &&
         rename(HostSeam::HostPath(source).c_str(), HostSeam::HostPath(target).c_str()) == 0;
}

uint32_t GetAttributes(const char* path) {
  if (WindowsRefuses(path) != Refusal::None) return NoAttributes;
  std::string host = HostSeam::HostPath(path);
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || (EndsInSeparator(path) && !S_ISDIR(st.st_mode))) return NoAttributes;
  std::string name = host.substr(host.rfind('/') + 1);
  return MakeFindData(host, name).attributes;
}

Search FindFirst(const char* pattern, FindData* found) {
  if (WindowsRefuses(pattern, true) != Refusal::None) return InvalidSearch;
  char drive;
  std::vector<std::string> components;
  Resolve(pattern, drive, components);
  auto search = std::make_unique<HostSearch>();
  std::string text(pattern);
  bool endsInSeparator = !text.empty() && (text.back() == '\\' || text.back() == '/');
  if (endsInSeparator || components.empty()) return InvalidSearch;  // Win32 finds nothing for "dir\" or "C:\"
  std::string last = components.back();
  if (HasWildcard(last)) {
    components.pop_back();
    std::string dir = Join(drive, components);
    DIR* d = opendir(dir.c_str());
    if (!d) return InvalidSearch;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // A drive root has no "." and ".." entries on Windows.
      if (components.empty() && (name == "." || name == "..")) continue;
      if (Matches(last.c_str(), name.c_str())) names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      search->entries.push_back(MakeFindData(dir + "/" + name, name));
  } else {
    std::string host = Join(drive, components);
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return InvalidSearch;
    search->entries.push_back(MakeFindData(host, last));
  }
  if (search->entries.empty()) return InvalidSearch;
  *found = search->entries[0];
  search->next = 1;
  return search.release();
}

bool FindNext(Search handle, FindData* found) {
  HostSearch* search = static_cast<HostSearch*>(handle);
  if (handle == InvalidSearch || search->next >= search->entries.size()) return false;
  *found = search->entries[search->next++];
  return true;
}

void FindClose(Search handle) {
  if (handle != InvalidSearch) delete static_cast<HostSearch*>(handle);
}

bool CreateDirectory(const char* path, uint32_t* error) {
  *error = 0;
  switch (WindowsRefuses(path)) {
    case Refusal::Network: *error = 3; return false;       // ERROR_PATH_NOT_FOUND
    case Refusal::InvalidName: *error = 123; return false;  // ERROR_INVALID_NAME
    case Refusal::None: break;
  }
  if (mkdir(HostSeam::HostPath(path).c_str(), 0777) == 0) return true;
  *error = errno == EEXIST ? 183 : errno == ENOENT ? 3 : 5;  // ALREADY_EXISTS, PATH_NOT_FOUND, ACCESS_DENIED
  return false;
}

uint32_t GetCurrentDirectory(uint32_t size, char* buffer) {
  State& s = S();
  std::string text = std::string(1, s.drive) + ":\\";
  // The root text already ends in a backslash, so the first component gets none: A and b give
  // C:\A\b.
  for (size_t i = 0; i < s.currentDir.size(); ++i) text += (i ? "\\" : "") + s.currentDir[i];
  // Too little room gives the size needed with the NUL and leaves buffer alone; success below
  // gives the length without it. Callers tell the two apart by comparing with size.
  if (text.size() + 1 > size) return static_cast<uint32_t>(text.size() + 1);
  memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<uint32_t>(text.size());
}

bool SetCurrentDirectory(const char* path) {
  if (WindowsRefuses(path) != Refusal::None) return false;
  char drive;
  std::vector<std::string> components;
  Resolve(path, drive, components);
  struct stat st;
  if (drive == '#' || stat(Join(drive, components).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  S().drive = drive;
  S().currentDir = components;
  return true;
}

uint32_t GetTempPath(uint32_t size, char* buffer) {
  const std::string& text = S().tempPath;
  // An empty setting plays a system that cannot report the directory, the case ReadConfigBlock
  // answers by dropping its default directory.
  if (text.empty()) return 0;
  std::string host = HostSeam::HostPath(text.c_str());
  // Creates the directory so that a test can extract into it; that it exists already is no error.
  mkdir(host.c_str(), 0777);
  if (text.size() + 1 > size) return static_cast<uint32_t>(text.size() + 1);
  memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<uint32_t>(text.size());
}

bool GetShellFolder(int folder, char* buffer) {
  // Emptied first, so each failure leaves an empty text as the seam demands.
  buffer[0] = 0;
  auto it = S().shellFolders.find(folder);
  if (it == S().shellFolders.end() || it->second.empty() || it->second.size() >= FolderPathCapacity) return false;
  memcpy(buffer, it->second.c_str(), it->second.size() + 1);
  return true;
}

// The host file system has no short names.
uint32_t GetShortPathName(const char*, char*, uint32_t) { return 0; }

// The code pages are modelled with iconv's tables of the same Windows code
// pages; a conversion that iconv cannot make exactly fails, as
// WC_NO_BEST_FIT_CHARS with a default character check makes it fail.
uint32_t CharLength(const char* text) {
  // ASCII bytes are not lead bytes in the modelled pages, so most text is stepped through without
  // opening a converter.
  if (static_cast<unsigned char>(text[0]) < 0x80) return 1;
  uint32_t codePage = S().codePage;
  bool doubleByte = codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
  // A lead byte at the end of the text has no partner and counts alone.
  if (!doubleByte || static_cast<unsigned char>(text[0]) < 0x80 || text[1] == 0) return 1;
  std::string out;
  // The pair must convert to exactly one character. In 932, 83 5C is one katakana and gives 2,
  // while B1 B2 are two half-width katakana and give 1.
  return HostSeam::FromAnsi(std::string(text, 2), out) && HostSeam::Utf8Characters(out) == 1 ? 2 : 1;
}

uint32_t Utf8ToAnsi(const char* utf8, uint32_t length, char* target, uint32_t capacity) {
  std::string in(utf8, length), out, back;
  // iconv maps some characters to near ones (the yen sign to 0x5C in 932),
  // so the converted text must convert back to the same characters.
  if (length == 0 || !HostSeam::ToAnsi(in, out) || !HostSeam::FromAnsi(out, back) || back != in) return 0;
  // The NUL needs room too: a text of 10 bytes needs a capacity of 11.
  if (out.size() + 1 > capacity) return 0;
  memcpy(target, out.c_str(), out.size() + 1);
  return static_cast<uint32_t>(out.size());
}

// The lead bytes of the double-byte code pages, as their CPINFO gives them.
static bool IsLeadByte(unsigned char byte) {
  switch (S().codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936: case 949: case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

// As Windows' tables (Wine's, where the tests run the stub) read the bytes:
// a lead byte must make one character with the byte after it; a single byte
// that the code page leaves undefined (iconv knows no character for it) is
// the C1 control of the same value when it is one (0x81 in 1252) and
// invalid otherwise (0xA0 in 932, 0xFF in 949, 0xAA in 1253).
uint32_t AnsiToWide(const char* text, uint32_t length, uint16_t* wide, uint32_t capacity) {
  std::vector<uint16_t> units;
  for (uint32_t i = 0; i < length;) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    uint32_t n = IsLeadByte(byte) ? 2 : 1;
    std::string form;
    if (byte < 0x80) {
      units.push_back(byte);
    } else if (i + n <= length &&
               HostSeam::Convert(HostSeam::CodePageName().c_str(), "UTF-16LE", std::string(text + i, n), form) &&
               form.size() == 2) {
      units.push_back(uint16_t(uint8_t(form[0]) | uint8_t(form[1]) << 8));
    } else if (n == 1 && byte <= 0x9F) {
      units.push_back(byte);
    } else {
      return 0;
    }
    i += n;
  }
  if (units.empty() || (capacity && units.size() > capacity)) return 0;
  if (capacity) memcpy(wide, units.data(), units.size() * sizeof units[0]);
  return static_cast<uint32_t>(units.size());
}

void ShellOpen(const char* file, const char* parameters) { S().shellOpens.push_back(Record(file, parameters)); }

uint32_t RunProgram(const char* commandLine) {
  S().programsRun.push_back(Record(commandLine, ""));
  return S().runProgramResult;
}

void ShowMessage(const char* text, const char* caption, uint32_t style) {
  S().messages.push_back(HostSeam::Message{text, caption, style});
}

void ListReset(Window dialog, int listId) { ListOf(dialog, listId).items.clear(); }

// LBS_SORT: items in order without regard to case; an equal text goes
// after the items already there.
void ListAdd(Window dialog, int listId, const char* text) {
  auto& items = ListOf(dialog, listId).items;
  auto at = std::upper_bound(items.begin(), items.end(), std::string(text),
                             [](const std::string& t, const HostList::Item& item) { return CompareNoCase(t, item.text) < 0; });
  // New items start unselected. Items from this place on move up by one, so an index obtained
  // before the insertion may name another item afterwards.
  items.insert(at, HostList::Item{text, false});
}

int ListCount(Window dialog, int listId) { return static_cast<int>(ListOf(dialog, listId).items.size()); }

// LB_FINDSTRINGEXACT: from the item after start to the end, then from the
// top up to start itself; start -1 searches the whole list.
int ListFindExact(Window dialog, int listId, int start, const char* text) {
  auto& items = ListOf(dialog, listId).items;
  int count = static_cast<int>(items.size());
  if (start < -1 || start >= count) start = -1;
  for (int k = 1; k <= count; ++k) {
    // Of three items and start 1, the order is 2, 0, 1; start -1 gives 0, 1, 2. Passing the last
    // match as start therefore walks through equal texts, and comes back to it when there is no
    // other.
    int i = (start + k) % count;
    if (EqualNoCase(items[i].text, text)) return i;
  }
  return -1;
}

// The order ListAdd sorts by, and the equality ListFindExact matches with.
int ListCompare(Window dialog, int listId, int index, const char* text) {
  auto& items = ListOf(dialog, listId).items;
  if (S().failListCompares || index < 0 || index >= static_cast<int>(items.size())) return ListCompareFailed;
  // text is the left side, so a negative result means that it sorts before the item.
  return CompareNoCase(text, items[index].text);
}

int ListGetSel(Window dialog, int listId, int index) {
  auto& items = ListOf(dialog, listId).items;
  if (index < 0 || index >= static_cast<int>(items.size())) return -1;
  return items[index].selected ? 1 : 0;
}

void ListSetSel(Window dialog, int listId, bool select, int index) {
  auto& items = ListOf(dialog, listId).items;
  // As with LB_SETSEL, -1 stands for the whole list; other indices outside it are ignored.
  if (index == -1) {
    for (auto& item : items) item.selected = select;
  } else if (index >= 0 && index < static_cast<int>(items.size())) {
    items[index].selected = select;
  }
}

int ListSelCount(Window dialog, int listId) {
  int n = 0;
  for (auto& item : ListOf(dialog, listId).items) n += item.selected;
  return n;
}

void SetStatusText(Window dialog, const char* text) { AsDialog(dialog)->status = text; }

// The host has no slow painting to spare, so each text goes into the status at once and
// ShowProgressText has nothing left to do.
void SetProgressText(Window dialog, const char* text) { SetStatusText(dialog, text); }

void ShowProgressText(Window) {}

PasswordReply RunPasswordPrompt() {
  State& s = S();
  ++s.passwordPrompts;
  std::string text;
  if (!s.passwords.empty()) {
    text = s.passwords.front();
    s.passwords.pop_front();
  }
  // GetDlgItemTextA with the reply's room: at most PasswordCapacity - 1 characters.
  if (text.size() > PasswordCapacity - 1) text.resize(PasswordCapacity - 1);
  // Zeroed as a whole, so the text copied in is followed by its NUL.
  PasswordReply reply = {};
  memcpy(reply.text, text.c_str(), text.size());
  reply.length = static_cast<int32_t>(text.size());
  return reply;
}

OverwriteReply RunOverwritePrompt(Window dialog, const char* fileName) {
  State& s = S();
  ++s.overwritePrompts;
  s.promptNames.push_back(fileName);
  // Without a scripted answer the file is kept and the next one is asked about again.
  OverwriteScript answer{false, false};
  if (!s.overwrites.empty()) {
    answer = s.overwrites.front();
    s.overwrites.pop_front();
  }
  // The main dialog's buttons follow a "don't ask again" answer.
  if (answer.dontAskAgain && dialog) AsDialog(dialog)->checkedRadio = answer.yes ? IDC_MAIN_OVERWRITE : IDC_MAIN_KEEP;
  return OverwriteReply{answer.yes, answer.dontAskAgain};
}

void KeepAnswering() { ++S().answered; }

void PumpOneMessage() {
  // Counted before the hook runs, so MessagesPumped called from inside it agrees with its
  // argument.
  int pumped = ++S().pumped;
  if (S().onPump) S().onPump(pumped);
}

}  // namespace Platform
