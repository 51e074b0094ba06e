// list and verify over the stub's engine.
#include "inspect.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "SFXinflt.h"
#include "archive.h"
#include "config.h"
#include "configblock.h"
#include "platform_host.h"
#include "sources.h"
#include "state.h"
#include "zipformat.h"

namespace {

// Sets up the engine's process-wide state over one archive file and undoes
// it on the way out. The host seam needs a root for Windows paths; nothing
// is written under it.
class EngineSession {
 public:
  explicit EngineSession(const std::string& path) {
    const char* tmp = getenv("TMPDIR");
    root_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvex-inspect-XXXXXX";
    if (!mkdtemp(root_.data())) {
      error_ = "cannot make a temporary directory";
      return;
    }
    HostSeam::Reset(root_);
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
      error_ = path + ": " + strerror(errno);
      return;
    }
    absolute_ = real;
    free(real);
    struct stat st;
    if (stat(absolute_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      error_ = path + ": not a file";
      return;
    }
    size_ = int64_t(st.st_size);
    ArchiveHandle = Platform::OpenForReading(absolute_.c_str());
    if (ArchiveHandle == Platform::InvalidFile) {
      error_ = path + ": cannot be opened";
      return;
    }
    CrcTable = static_cast<uint32_t*>(Platform::Alloc(1028));
    BuildCrcTable();

    // A self-extractor starts with the stub's "MZ"; a plain ZIP with a
    // local header, and then its archive starts at 0.
    uint8_t head[2] = {0, 0};
    Platform::ReadBytes(ArchiveHandle, head, 2);
    selfExtractor_ = head[0] == 'M' && head[1] == 'Z' && size_ >= StubSize;
    if (selfExtractor_) {
      ReadConfigBlock();
    } else {
      ArchiveStart = 0;
    }
  }
  ~EngineSession() {
    if (CrcTable) Platform::Free(CrcTable);
    CrcTable = nullptr;
    if (ArchiveHandle && ArchiveHandle != Platform::InvalidFile) Platform::CloseFile(ArchiveHandle);
    ArchiveHandle = nullptr;
    if (!root_.empty()) {
      HostSeam::Reset(root_);
      rmdir(root_.c_str());
    }
  }
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return absolute_; }
  bool SelfExtractor() const { return selfExtractor_; }
  int64_t Size() const { return size_; }

 private:
  std::string root_, absolute_, error_;
  bool selfExtractor_ = false;
  int64_t size_ = 0;
};

const char* OverwriteName(int button) {
  return button == 501 ? "overwrite" : button == 502 ? "don't overwrite" : "confirm overwrite";
}

// The engine has replaced "><" with the host seam's temporary directory by
// the time the listing runs, so the block is read again to tell which was
// written. Only a default directory wholly inside the block counts.
bool BlockAsksForTempDir(const std::string& path) {
  uint8_t raw[ConfigBlockSize];
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool whole = pread(fd, raw, sizeof raw, StubSize) == ssize_t(sizeof raw);
  close(fd);
  if (!whole || memcmp(raw, "QJX", 3) != 0 || raw[5] != 2) return false;
  size_t at = 7 + size_t(raw[4]);
  return at + 2 <= sizeof raw && memcmp(raw + at, "><", 2) == 0;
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
  bool temp = BlockAsksForTempDir(session.Path());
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
  RunArchivePass(dialog, 301, true);
  for (const std::string& item : HostSeam::ListItems(dialog, 301)) printf("%s\n", codec.ToUtf8(item).c_str());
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

  // ---- the stub's view: local headers from ArchiveStart on -------------------------
  std::vector<WalkedEntry> walked;
  bool walkBroken = false;
  HeaderSignature = Zip::LocalSignature;
  String password(options.password ? options.password->c_str() : "");
  SeekArchive(ArchiveStart);
  if (FilePos == -1) {
    fail(path, "cannot seek to the archive at " + std::to_string(ArchiveStart));
    return 1;
  }
  while (ReadLocalHeader()) {
    WalkedEntry w;
    w.position = FilePos;
    w.header = LocalHeader;
    const LocalHeaderRecord& h = w.header;
    w.rawName.resize(h.NameLength);
    if (h.NameLength && Platform::ReadBytes(ArchiveHandle, w.rawName.data(), h.NameLength) < h.NameLength) {
      fail("(at " + std::to_string(w.position) + ")", "the file ends inside a local header");
      walkBroken = true;
      break;
    }
    w.name = w.rawName.substr(0, w.rawName.find('\0'));
    int64_t dataPos = int64_t(w.position) + 30 + h.NameLength + h.ExtraLength;
    int64_t nextPos = dataPos + h.CompressedSize;
    if (nextPos > session.Size() || nextPos > Zip::MaxArchiveSize) {
      fail(w.name, "its data runs past the end of the file");
      walkBroken = true;
      break;
    }
    walked.push_back(w);
    if (w.name.empty()) {
      fail("(at " + std::to_string(w.position) + ")", "empty name: the stub shows \"Invalid filename.\" and stops");
      walkBroken = true;
      break;
    }
    // Names the stub refuses as unsafe, or that Windows cannot create.
    std::string problem = NameProblem(w.name, true);
    if (!problem.empty()) fail(w.name, problem);
    if (h.Method != Zip::MethodStored && h.Method != Zip::MethodDeflated) {
      fail(w.name, "compression method " + std::to_string(h.Method) + ": the stub shows \"Unknown compression type\" and stops");
      SeekArchive(int32_t(nextPos));
      continue;
    }
    SeekArchive(int32_t(dataPos));
    bool entryOk = true;
    if (h.Flags & Zip::FlagEncrypted) {
      uint8_t block[24];
      if (h.CompressedSize < Zip::EncryptionHeaderSize ||
          Platform::ReadBytes(ArchiveHandle, block, Zip::EncryptionHeaderSize) < Zip::EncryptionHeaderSize) {
        fail(w.name, "encrypted, but its data is shorter than the encryption header");
        entryOk = false;
      } else if (password.Empty()) {
        fail(w.name, "encrypted; give the password with --password");
        entryOk = false;
      } else {
        memcpy(block + 12, block, 12);
        if (!CheckPassword(block, 12, h.Flags, password, uint32_t(h.ModTime) | uint32_t(h.ModDate) << 16, h.Crc32)) {
          fail(w.name, "the password is wrong");
          entryOk = false;
        }
        BytesLeft = int32_t(h.CompressedSize - Zip::EncryptionHeaderSize);
      }
    }
    if (entryOk) {
      OutHandle = Platform::CreateForWriting("/dev/null");
      CrcValue = 0xFFFFFFFF;
      bool decoded = h.Method == Zip::MethodStored ? CopyStored() : InflateEntry();
      Platform::CloseFile(OutHandle);
      OutHandle = nullptr;
      if (!decoded)
        fail(w.name, h.Method == Zip::MethodStored ? "its data is cut short" : "its Deflate data cannot be decoded");
      else if ((CrcValue ^ 0xFFFFFFFF) != h.Crc32)
        fail(w.name, "CRC-32 mismatch (the stub would leave it selected as failed)");
      else if (options.verbose)
        printf("OK %s\n", codec.ToUtf8(w.name).c_str());
    }
    SeekArchive(int32_t(nextPos));
    if (FilePos == -1) break;
  }

  // ---- the other tools' view: the central directory ---------------------------------
  int fd = open(session.Path().c_str(), O_RDONLY);
  CentralDirectory cd;
  std::string error;
  if (fd < 0 || !ReadCentralDirectory(fd, session.Size(), cd, error)) {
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
  if (fd >= 0) close(fd);

  if (walked.empty()) fail(path, "no entries: the stub would show \"Can't read archive-header\"");
  if (failures) {
    fprintf(stderr, "tarvex-build: %d problem(s) in %s\n", failures, path.c_str());
    return 1;
  }
  printf("%s: %zu entries OK\n", path.c_str(), walked.size());
  return 0;
}
