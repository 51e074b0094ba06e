// list and verify over the stub's engine.
#include "inspect.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "archive.h"
#include "config.h"
#include "configblock.h"
#include "fd.h"
#include "platform_host.h"
#include "resource.h"
#include "sources.h"
#include "state.h"
#include "zipformat.h"

namespace {

// Opens one archive file as the stub opens its own (CRC table, header
// signature, configuration block) and closes it on the way out. The host
// seam needs a root for Windows paths; nothing is written under it, and it
// is removed afterwards.
class EngineSession {
 public:
  explicit EngineSession(const std::string& path) {
    const char* tmp = getenv("TMPDIR");
    root_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvex-inspect-XXXXXX";
    if (!mkdtemp(root_.data())) {
      root_.clear();
      error_ = "cannot make a temporary directory";
      return;
    }
    HostSeam::Reset(root_);
    // Opened once, without blocking and only if regular; the engine then
    // opens this very file through /proc, so that nothing swapped in at the
    // path afterwards (a FIFO would block it for good) is read instead.
    struct stat st;
    std::string why;
    if (!OpenRegularFile(path, true, file_, st, why)) {
      error_ = path + ": " + why;
      return;
    }
    size_ = int64_t(st.st_size);
    std::string self = "/proc/self/fd/" + std::to_string(file_.Get());
    Platform::File file = Platform::OpenForReading(self.c_str());
    if (file == Platform::InvalidFile) {
      error_ = path + ": cannot be opened";
      return;
    }
    // A self-extractor starts with the stub's "MZ"; a plain ZIP with a
    // local header, and then its archive starts at 0.
    uint8_t head[2] = {0, 0};
    Platform::ReadBytes(file, head, 2);
    selfExtractor_ = head[0] == 'M' && head[1] == 'Z' && size_ >= StubSize;
    open_ = OpenArchive(file, selfExtractor_);
    if (!open_) error_ = "out of memory";
  }
  ~EngineSession() {
    if (open_) CloseArchive();
    if (!root_.empty()) {
      HostSeam::Reset(root_);
      std::error_code ignored;
      std::filesystem::remove_all(root_, ignored);
    }
  }
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
  const std::string& Error() const { return error_; }
  int Fd() const { return file_.Get(); }
  bool SelfExtractor() const { return selfExtractor_; }
  int64_t Size() const { return size_; }

 private:
  std::string root_, error_;
  FileDescriptor file_;
  bool selfExtractor_ = false;
  bool open_ = false;
  int64_t size_ = 0;
};

const char* OverwriteName(int button) {
  return button == IDC_MAIN_OVERWRITE ? "overwrite" : button == IDC_MAIN_KEEP ? "don't overwrite" : "confirm overwrite";
}

// The engine has replaced "><" with the host seam's temporary directory by
// the time the listing runs, so the block is read again to tell which was
// written. Only a default directory wholly inside the block counts.
bool BlockAsksForTempDir(int fd) {
  std::vector<uint8_t> raw(ConfigBlockSize);
  if (pread(fd, raw.data(), raw.size(), StubSize) != ssize_t(raw.size())) return false;
  std::optional<std::string> directory = StoredDefaultDir(raw);
  return directory && *directory == "><";
}

void PrintBlock(const EngineSession& session, const TextCodec& codec) {
  printf("kind: %s\n", session.SelfExtractor() ? "self-extractor" : "plain ZIP");
  if (!session.SelfExtractor()) return;
  if (ArchiveStart == StubSize) {
    printf("configuration block: none\n");
    return;
  }
  printf("configuration block: at %d\n", StubSize);
  printf("  caption: %s\n", HasCaption ? codec.ToUtf8(CaptionText).c_str() : "(default)");
  bool temp = BlockAsksForTempDir(session.Fd());
  printf("  default directory: %s%s\n", HasDefaultDir ? codec.ToUtf8(DefaultDirText).c_str() : "(none)",
         temp ? " (\"><\": the system's temporary directory)" : "");
  printf("  command: %s\n", HasCommand ? codec.ToUtf8(CommandText).c_str() : "(none)");
  printf("  run checkbox: %s; file list: %s; overwrite choice: %s; default: %s\n", AllowRunChoice ? "shown" : "hidden",
         AllowFileChoice ? "shown" : "hidden", HideOverwriteChoice ? "hidden" : "shown", OverwriteName(DefaultOverwriteButton));
}

struct WalkedEntry {
  int32_t position;
  std::string rawName;  // all name bytes
  std::string name;     // cut before the first NUL, as the stub does
  LocalHeaderRecord header;
};

// The name bytes of the record at position, as the central directory must
// repeat them.
std::string RawName(int fd, const WalkEntry& entry) {
  std::string raw(entry.header.NameLength, '\0');
  ssize_t got = pread(fd, raw.data(), raw.size(), off_t(entry.headerPos) + off_t(sizeof(LocalHeaderRecord)));
  raw.resize(got > 0 ? size_t(got) : 0);
  return raw;
}

// Why an entry that the stub's stages did not verify fails, in the words of
// a user who knows the stub's messages.
std::string VerdictText(EntryVerdict verdict, const LocalHeaderRecord& header, bool passwordGiven) {
  switch (verdict) {
    case EntryVerdict::Verified: return "";
    case EntryVerdict::Refused:
      if ((header.Flags & Zip::FlagEncrypted) && header.CompressedSize < Zip::EncryptionHeaderSize)
        return "encrypted, but its data is shorter than the encryption header";
      return "the stub refuses it (\"Unsafe file name ..\" or \"Can't read the archive ..\")";
    case EntryVerdict::WrongPassword:
      return passwordGiven ? "the password is wrong (the stub ends the extraction here)"
                           : "encrypted; give the password with --password";
    case EntryVerdict::UnknownMethod:
      return "compression method " + std::to_string(header.Method) +
             ": the stub shows \"Unknown compression type\" and stops";
    case EntryVerdict::Undecodable:
      return header.Method == Zip::MethodStored ? "its data is cut short" : "its Deflate data cannot be decoded";
    case EntryVerdict::CrcMismatch: return "CRC-32 mismatch (the stub would leave it selected as failed)";
    case EntryVerdict::DirectoryWithContent: return "a directory entry that declares content: the stub fails it";
  }
  return "";
}

}  // namespace

int ListArchive(const std::string& path, const TextCodec& codec, const InspectOptions& options) {
  EngineSession session(path);
  if (!session.Error().empty()) {
    fprintf(stderr, "tarvex-build: %s\n", session.Error().c_str());
    return 1;
  }
  if (options.verbose) PrintBlock(session, codec);
  // The stub's own listing pass into a model of its sorted list box.
  Platform::Window dialog = HostSeam::NewDialog();
  RunArchivePass(dialog, IDC_MAIN_WORKLIST, true);
  for (const std::string& item : HostSeam::ListItems(dialog, IDC_MAIN_WORKLIST))
    printf("%s\n", codec.ToUtf8(item).c_str());
  int status = 0;
  for (const HostSeam::Message& m : HostSeam::Messages()) {
    fprintf(stderr, "tarvex-build: the stub would show \"%s\" (%s)\n", m.text.c_str(), m.caption.c_str());
    status = 1;
  }
  return status;
}

int VerifyArchive(const std::string& path, const TextCodec& codec, const InspectOptions& options) {
  EngineSession session(path);
  if (!session.Error().empty()) {
    fprintf(stderr, "tarvex-build: %s\n", session.Error().c_str());
    return 1;
  }
  if (options.verbose) PrintBlock(session, codec);
  int failures = 0;
  auto fail = [&](const std::string& name, const std::string& why) {
    fprintf(stderr, "tarvex-build: FAILED %s: %s\n", codec.ToUtf8(name).c_str(), why.c_str());
    ++failures;
  };
  const int fd = session.Fd();

  // ---- the stub's view: its walker and its extraction stages, writing nowhere --------
  std::vector<WalkedEntry> walked;
  bool walkBroken = false;
  bool passwordGiven = options.password.has_value();
  ArchiveWalker walker;
  if (!walker.Start()) {
    fail(path, "cannot seek to the archive at " + std::to_string(ArchiveStart));
    return 1;
  }
  for (;;) {
    WalkEntry entry;
    WalkStep step = walker.Step(entry);
    if (step == WalkStep::End) break;
    std::string at = "(at " + std::to_string(entry.headerPos) + ")";
    if (step == WalkStep::Broken) {
      fail(at, "the file ends inside a local header, or the entry lies beyond 2 GiB");
      walkBroken = true;
      break;
    }
    walked.push_back({entry.headerPos, RawName(fd, entry), entry.name.Text(), entry.header});
    if (step == WalkStep::EmptyName) {
      fail(at, "empty name: the stub shows \"Invalid filename.\" and stops");
      walkBroken = true;
      break;
    }
    const std::string name = entry.name.Text();
    if (entry.nextPos > session.Size()) {
      fail(name, "its data runs past the end of the file");
      walkBroken = true;
      break;
    }
    // Names the stub refuses as unsafe, or that Windows cannot create.
    std::string problem = NameProblem(name, true);
    if (!problem.empty()) fail(name, problem);

    // The remembered password is the one given, for every entry.
    Password = String(passwordGiven ? options.password->c_str() : "");
    HostSeam::ClearMessages();
    EntryVerdict verdict = TestEntry(entry, HostSeam::DiscardingSink());
    if (verdict == EntryVerdict::Refused && !problem.empty()) {
      // already named above
    } else if (verdict != EntryVerdict::Verified) {
      fail(name, VerdictText(verdict, entry.header, passwordGiven));
    } else if (options.verbose) {
      printf("OK %s\n", codec.ToUtf8(name).c_str());
    }
    if (!walker.Advance(entry)) break;
  }
  Password = String();

  // ---- the other tools' view: the central directory ---------------------------------
  CentralDirectory cd;
  std::string error;
  if (!ReadCentralDirectory(fd, session.Size(), cd, error)) {
    fail(path, "no central directory that other tools could read: " + error);
  } else {
    size_t count = std::min(cd.entries.size(), walked.size());
    for (size_t i = 0; i < count; ++i) {
      const CentralEntry& c = cd.entries[i];
      const WalkedEntry& w = walked[i];
      if (cd.prefix + int64_t(c.localOffset) != w.position || c.name != w.rawName) {
        fail(codec.ToUtf8(c.name), "the central directory and the local headers disagree at entry " + std::to_string(i + 1));
        break;
      }
      if ((w.header.Flags & Zip::FlagDescriptor) && w.header.CompressedSize == 0 && c.fields.compressedSize != 0)
        fail(w.name, "its local header leaves sizes and CRC to a data descriptor, which the stub cannot use "
                     "(rebuild with tarvex-build make)");
      else if (c.fields.crc != w.header.Crc32 || c.fields.compressedSize != w.header.CompressedSize)
        fail(w.name, "the local header and the central directory give different sizes or CRC");
    }
    if (!walkBroken && cd.entries.size() != walked.size())
      fail(path, "the central directory lists " + std::to_string(cd.entries.size()) + " entries, the stub sees " +
                     std::to_string(walked.size()));
  }

  if (walked.empty()) fail(path, "no entries: the stub would show \"Can't read archive-header\"");
  if (failures) {
    fprintf(stderr, "tarvex-build: %d problem(s) in %s\n", failures, path.c_str());
    return 1;
  }
  printf("%s: %zu entries OK\n", path.c_str(), walked.size());
  return 0;
}
