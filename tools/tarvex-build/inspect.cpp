// list and verify over the stub's engine.
#include "inspect.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

// Keys in the order they are set: the file and its kind first.
using Json = nlohmann::ordered_json;

#include "archive.h"
#include "brand.h"
#include "buildfile.h"
#include "config.h"
#include "configblock.h"
#include "fd.h"
#include "platform_host.h"
#include "resource.h"
#include "selection.h"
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
  // codePage: the one the modelled system converts UTF-8 names to.
  EngineSession(const std::string& path, int codePage) {
    const char* tmp = getenv("TMPDIR");
    root_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvex-inspect-XXXXXX";
    if (!mkdtemp(root_.data())) {
      root_.clear();
      error_ = "cannot make a temporary directory";
      return;
    }
    HostSeam::Reset(root_);
    HostSeam::SetCodePage(uint32_t(codePage));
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
    if (!open_) {
      error_ = "out of memory";
    } else if (!HoldsZipData()) {
      error_ = path + ": neither a ZIP nor a self-extractor (no local header at byte " + std::to_string(ArchiveStart) +
               ", where the stub reads, and no ZIP end record)";
    }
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
  // Whether ZIP data lies where a reader looks for it: a configuration
  // block or a local header where the stub's walk starts, or an end record
  // where other tools search.
  bool HoldsZipData() const {
    if (selfExtractor_ && ArchiveStart != StubSize) return true;
    ArchiveWalker walker;
    WalkEntry entry;
    if (walker.Start()) {
      WalkStep step = walker.Step(entry);
      if (step == WalkStep::Entry || step == WalkStep::EmptyName) return true;
    }
    CentralDirectory cd;
    std::string error;
    ReadCentralDirectory(file_.Get(), size_, cd, error);
    return cd.endRecordSeen;
  }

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
  printf("code page: %d\n", codec.CodePage());
  if (ArchiveStart == StubSize) {
    printf("configuration block: none\n");
    return;
  }
  printf("configuration block: at %d\n", StubSize);
  printf("  caption: %s\n", HasCaption ? Printable(codec.ToUtf8(CaptionText)).c_str() : "(default)");
  bool temp = BlockAsksForTempDir(session.Fd());
  printf("  default directory: %s%s\n", HasDefaultDir ? Printable(codec.ToUtf8(DefaultDirText)).c_str() : "(none)",
         temp ? " (\"><\": the system's temporary directory)" : "");
  printf("  command: %s\n", HasCommand ? Printable(codec.ToUtf8(CommandText)).c_str() : "(none)");
  // Without a command the stub hides the checkbox whatever the flag says.
  const char* runBox = !HasCommand ? "none (no command)" : AllowRunChoice ? "shown" : "hidden";
  printf("  run checkbox: %s; file list: %s; overwrite choice: %s; default: %s\n", runBox,
         AllowFileChoice ? "shown" : "hidden", HideOverwriteChoice ? "hidden" : "shown", OverwriteName(DefaultOverwriteButton));
}

const char* OverwriteKey(int button) {
  return button == IDC_MAIN_OVERWRITE ? "always" : button == IDC_MAIN_KEEP ? "never" : "ask";
}

// The block in the keys of a build file, for JSON (null without a block).
Json BlockJson(const EngineSession& session, const TextCodec& codec) {
  if (!session.SelfExtractor() || ArchiveStart == StubSize) return nullptr;
  Json block = Json::object();
  if (HasCaption) block["caption"] = codec.ToUtf8(CaptionText);
  if (BlockAsksForTempDir(session.Fd()))
    block["temp-dir"] = true;
  else if (HasDefaultDir)
    block["default-dir"] = codec.ToUtf8(DefaultDirText);
  if (HasCommand) block["command"] = codec.ToUtf8(CommandText);
  block["hide-run-choice"] = !AllowRunChoice;
  block["hide-file-list"] = !AllowFileChoice;
  block["hide-overwrite-choice"] = bool(HideOverwriteChoice);
  block["overwrite"] = OverwriteKey(DefaultOverwriteButton);
  return block;
}

struct WalkedEntry {
  int32_t position;
  std::string rawName;  // all name bytes
  std::string name;     // as the stub's list shows it
  // The local header with the CRC and sizes that judge the entry: those of
  // its data descriptor where flag bit 3 put them there.
  LocalHeaderRecord header;
};

// The header of a walked entry with the values that judge it.
LocalHeaderRecord JudgedHeader(const WalkEntry& entry) {
  LocalHeaderRecord header = entry.header;
  header.Crc32 = entry.Crc();
  header.CompressedSize = entry.CompressedSize();
  header.UncompressedSize = entry.UncompressedSize();
  return header;
}

// The name bytes of the record the walker just read, as the central
// directory must repeat them: from the walker's buffer, or read again when
// they did not fit it.
std::string RawName(int fd, const ArchiveWalker& walker, const WalkEntry& entry) {
  if (const uint8_t* bytes = walker.StepNameBytes())
    return std::string(reinterpret_cast<const char*>(bytes), entry.header.NameLength);
  std::string raw(entry.header.NameLength, '\0');
  ssize_t got = pread(fd, raw.data(), raw.size(), off_t(entry.headerPos) + off_t(sizeof(LocalHeaderRecord)));
  raw.resize(got > 0 ? size_t(got) : 0);
  return raw;
}

const char* MethodName(uint16_t method) {
  return method == Zip::MethodStored ? "stored" : method == Zip::MethodDeflated ? "deflated" : nullptr;
}

// The DOS date and time of a local header, "YYYY-MM-DD HH:MM:SS" (local
// time of the machine that made it; there is no zone).
std::string DosDateTime(const LocalHeaderRecord& h, char separator) {
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", 1980 + (h.ModDate >> 9), (h.ModDate >> 5) & 15,
           h.ModDate & 31, separator, h.ModTime >> 11, (h.ModTime >> 5) & 63, (h.ModTime & 31) * 2);
  return text;
}

std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%08x", value);
  return text;
}

Json EntryJson(const std::string& name, const LocalHeaderRecord& h, const TextCodec& codec) {
  Json e;
  e["name"] = codec.ToUtf8(name);
  e["directory"] = !name.empty() && (name.back() == '/' || name.back() == '\\');
  // Copies: the header is packed, and the library binds references.
  e["size"] = uint32_t(h.UncompressedSize);
  e["compressed-size"] = uint32_t(h.CompressedSize);
  if (const char* method = MethodName(h.Method))
    e["method"] = method;
  else
    e["method"] = uint16_t(h.Method);
  e["crc32"] = Hex32(h.Crc32);
  e["encrypted"] = (h.Flags & Zip::FlagEncrypted) != 0;
  e["modified"] = DosDateTime(h, 'T');
  return e;
}

// What the JSON documents of list and verify open with; "entries" to fill.
Json DocumentHead(const EngineSession& session, const std::string& path, const TextCodec& codec) {
  Json document;
  document["file"] = path;
  document["kind"] = session.SelfExtractor() ? "self-extractor" : "plain ZIP";
  document["codepage"] = codec.CodePage();
  document["configuration"] = BlockJson(session, codec);
  document["entries"] = Json::array();
  return document;
}

// One finding of list or verify in the JSON documents' problems and
// warnings: the entry it is about (null for the file as a whole) and what
// is wrong.
Json FindingJson(const std::optional<std::string>& entry, const std::string& text, const TextCodec& codec) {
  return {{"entry", entry ? Json(codec.ToUtf8(*entry)) : Json(nullptr)}, {"problem", text}};
}

// Texts from archives may hold bytes that are no UTF-8: replaced, not thrown.
std::string Dump(const Json& document) {
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every local header the stub's walker reaches, in archive order.
std::vector<WalkedEntry> WalkAll(int fd, int64_t fileSize) {
  std::vector<WalkedEntry> walked;
  ArchiveWalker walker;
  if (!walker.Start()) return walked;
  for (;;) {
    WalkEntry entry;
    WalkStep step = walker.Step(entry);
    if (step != WalkStep::Entry || entry.nextPos > fileSize) break;
    std::string rawName = RawName(fd, walker, entry);
    bool advanced = walker.Advance(entry);  // finds a streamed entry's descriptor too
    walked.push_back({entry.headerPos, rawName, entry.name.Text(), JudgedHeader(entry)});
    if (!advanced) break;
  }
  return walked;
}

// Why an entry that the stub's stages did not verify fails, in the words of
// a user who knows the stub's messages.
std::string VerdictText(EntryVerdict verdict, const LocalHeaderRecord& header, bool passwordGiven) {
  switch (verdict) {
    case EntryVerdict::Verified: return "";
    case EntryVerdict::Refused:
      if ((header.Flags & Zip::FlagEncrypted) && header.CompressedSize < Zip::EncryptionHeaderSize)
        return "encrypted, but its data is shorter than the encryption header";
      return "the stub cannot read its record (\"Can't read the archive ..\")";
    case EntryVerdict::WrongPassword:
      return passwordGiven ? "the password is wrong (the stub would end the extraction here)"
                           : "encrypted; give the password with --password";
    case EntryVerdict::UnknownMethod:
      if ((header.Flags & Zip::FlagEncrypted) && (header.Flags & Zip::FlagStrongEncryption))
        return "strong encryption (flag bit 6), which the stub cannot decrypt: it shows \"Unknown compression type\" "
               "and stops";
      if (header.Method == Zip::MethodAes)
        return "AES encryption (method 99), which the stub cannot decrypt: it shows \"Unknown compression type\" and "
               "stops";
      return "compression method " + std::to_string(header.Method) +
             ": the stub shows \"Unknown compression type\" and stops";
    case EntryVerdict::Undecodable:
      return header.Method == Zip::MethodStored ? "its data is cut short" : "its Deflate data cannot be decoded";
    case EntryVerdict::CrcMismatch: return "CRC-32 mismatch (the stub would leave it selected as failed)";
    case EntryVerdict::SizeMismatch: return "its data does not give the size that the archive declares";
    case EntryVerdict::DirectoryWithContent: return "a directory entry that declares content: the stub fails it";
  }
  return "";
}

// ---- branding: the icon and version information of the stub's image -------------

// The icon and version information of a self-extractor's stub; false for a
// plain ZIP or a head that is no PE image.
bool ReadHeadBranding(const EngineSession& session, BrandReport& report) {
  if (!session.SelfExtractor()) return false;
  std::vector<uint8_t> head(static_cast<size_t>(StubSize));
  std::string error;
  return pread(session.Fd(), head.data(), head.size(), 0) == ssize_t(head.size()) && ReadBranding(head, report, error);
}

void PrintBranding(const EngineSession& session) {
  BrandReport report;
  if (!ReadHeadBranding(session, report)) return;
  std::string icons;
  for (const IconSlot& i : report.icons)
    icons += (icons.empty() ? "" : ", ") + std::to_string(i.width) + "x" + std::to_string(i.height) + " (" +
             std::to_string(i.bitCount) + " bits, " + std::to_string(i.bytes) + " bytes)";
  printf("icon: %s\n", icons.empty() ? "none" : icons.c_str());
  if (!report.haveVersion) {
    printf("version information: none\n");
  } else {
    printf("version information: file %s, product %s\n", report.version.fileVersion.Text().c_str(),
           report.version.productVersion.Text().c_str());
    for (const VersionKey& k : VersionKeys)
      if (auto found = report.version.strings.find(k.name); found != report.version.strings.end())
        printf("  %s: %s\n", k.name, Printable(found->second).c_str());
  }
  if (report.elevation)
    printf("elevation: %s (requestedExecutionLevel %s)\n", LevelOf(*report.elevation).option,
           LevelOf(*report.elevation).manifest);
  else
    printf("elevation: unknown (no manifest with a requestedExecutionLevel that reads)\n");
  printf("banner: %s\n", report.banner ? Printable(*report.banner).c_str() : "unknown (no main dialog whose status line reads)");
}

// The same for list --json: null for a plain ZIP.
Json BrandingJson(const EngineSession& session) {
  BrandReport report;
  if (!ReadHeadBranding(session, report)) return nullptr;
  Json out;
  out["icon"] = Json::array();
  for (const IconSlot& i : report.icons)
    out["icon"].push_back({{"width", i.width}, {"height", i.height}, {"bits", i.bitCount}, {"bytes", i.bytes}});
  out["version-info"] = nullptr;
  if (report.haveVersion) {
    Json version = Json::object();
    for (const VersionKey& k : VersionKeys)
      if (auto found = report.version.strings.find(k.name); found != report.version.strings.end()) version[k.name] = found->second;
    version[FileVersionNumberKey] = report.version.fileVersion.Text();
    version[ProductVersionNumberKey] = report.version.productVersion.Text();
    out["version-info"] = version;
  }
  // The build file's value, null when no level reads.
  out["elevation"] = report.elevation ? Json(LevelOf(*report.elevation).option) : Json(nullptr);
  out["banner"] = report.banner ? Json(*report.banner) : Json(nullptr);
  return out;
}

// The block, the elevation and the banner as a build file for make
// --config: making with it repeats them.
void PrintBuildFile(const EngineSession& session, const std::string& path, const TextCodec& codec) {
  printf("# The configuration block, elevation and banner of %s, for tarvex-build make --config.\n", path.c_str());
  printf("codepage = %d\n", codec.CodePage());
  if (BrandReport report; ReadHeadBranding(session, report)) {
    if (report.elevation) printf("elevation = %s\n", TomlString(LevelOf(*report.elevation).option).c_str());
    if (report.banner) printf("banner = %s\n", TomlString(*report.banner).c_str());
  }
  Json block = BlockJson(session, codec);
  if (block.is_null()) {
    printf("# %s has no configuration block.\n", path.c_str());
    return;
  }
  for (const char* key : {"caption", "default-dir", "command", "overwrite"})
    if (block.contains(key)) printf("%s = %s\n", key, TomlString(block[key].get<std::string>()).c_str());
  for (const char* key : {"temp-dir", "hide-run-choice", "hide-file-list", "hide-overwrite-choice"})
    if (block.contains(key)) printf("%s = %s\n", key, block[key].get<bool>() ? "true" : "false");
}

// ---- verify's findings ---------------------------------------------------------------

// The findings of one verify run. Problems are what the stub would refuse,
// fail or extract wrongly, and fail the run; warnings are what only matters
// to other tools or to portability, and fail it only under --strict. They
// are printed as they come, or gathered for the JSON document; an entry's
// first problem is its verdict.
class VerifyReport {
 public:
  VerifyReport(const std::string& path, const TextCodec& codec, const InspectOptions& options)
      : path_(path), codec_(codec), options_(options) {}

  // A place for the next walked entry's verdict; its index.
  size_t AddEntry() {
    verdicts_.emplace_back();
    return verdicts_.size() - 1;
  }
  // entry: the name the stub shows, none for the file as a whole; index:
  // the walked entry whose verdict it is, if any.
  void Fail(const std::optional<std::string>& entry, const std::string& why, size_t index = SIZE_MAX) {
    Print("FAILED ", entry, why);
    problems_.push_back(FindingJson(entry, why, codec_));
    Judge(why, index);
    ++failures_;
  }
  void Warn(const std::optional<std::string>& entry, const std::string& why, size_t index = SIZE_MAX) {
    if (options_.strict) {
      Fail(entry, why, index);
      return;
    }
    Print("warning: ", entry, why);
    warnings_.push_back(FindingJson(entry, why, codec_));
    ++warningCount_;
  }
  // An entry's verdict that a line for the whole file tells: its own line
  // only with --verbose.
  void Detail(const std::string& entry, const std::string& why, size_t index) {
    if (options_.verbose) Print("FAILED ", entry, why);
    Judge(why, index);
  }

  const std::string& Verdict(size_t index) const { return verdicts_[index]; }
  int FailureCount() const { return failures_; }
  int WarningCount() const { return warningCount_; }
  const Json& Problems() const { return problems_; }
  const Json& Warnings() const { return warnings_; }

 private:
  void Print(const char* kind, const std::optional<std::string>& entry, const std::string& why) const {
    if (options_.json) return;
    std::string about = entry ? Printable(codec_.ToUtf8(*entry)) : path_;
    fprintf(stderr, "tarvex-build: %s%s: %s\n", kind, about.c_str(), Printable(why).c_str());
  }
  void Judge(const std::string& why, size_t index) {
    if (index < verdicts_.size() && verdicts_[index].empty()) verdicts_[index] = why;
  }

  const std::string& path_;
  const TextCodec& codec_;
  const InspectOptions& options_;
  std::vector<std::string> verdicts_;  // per walked entry, its first problem
  Json problems_ = Json::array(), warnings_ = Json::array();
  int failures_ = 0, warningCount_ = 0;
};

// The stub's message when its refusal stage finds a name unsafe.
constexpr const char* UnsafeNameCaption = "Unsafe file name ..";

// The shortest extraction directory the stub takes: one character, a folder
// relative to the current one. A name whose path passes MAX_PATH behind it
// fails wherever it is extracted.
constexpr size_t ShortestDirLength = 1;

// The length of what the stub joins behind its folder and a backslash.
size_t JoinedLength(const String& name) {
  String below;
  AppendBelow(below, name);
  return below.Length();
}

// The extraction directory that names are judged behind: the default
// directory where the block fixes one, else a typical one.
struct JudgedDir {
  size_t length;
  const char* what;  // for messages
};
JudgedDir DirFor(const EngineSession& session) {
  if (session.SelfExtractor() && HasDefaultDir && !BlockAsksForTempDir(session.Fd()))
    return {strlen(DefaultDirText), "the default directory"};
  return {TypicalDirLength, "a folder"};
}

// Why the stub's refusal stage refused an entry: its name, when the stub
// called it unsafe, or else its record. A rule of the builder that the stub
// does not share explains the name only behind the stub's own words.
std::string RefusalText(const std::string& name, const LocalHeaderRecord& header, const std::string& nameProblem) {
  for (const HostSeam::Message& m : HostSeam::Messages()) {
    if (m.caption != UnsafeNameCaption) continue;
    if (std::string refused = RefusedNameProblem(name, true); !refused.empty()) return refused;
    return std::string("the stub refuses the name as unsafe (\"") + UnsafeNameCaption + "\")" +
           (nameProblem.empty() ? "" : ": " + nameProblem);
  }
  return VerdictText(EntryVerdict::Refused, header, false);
}

// The warnings about a name that the stub takes and that fits behind some
// folder: what only the builder refuses, a path that passes MAX_PATH behind
// the default or a typical folder, and a NUL byte, where the stub cuts it.
// joined: the name's length behind the folder.
void WarnOfName(VerifyReport& report, const std::string& name, const std::string& rawName,
                const std::string& nameProblem, size_t joined, const JudgedDir& dir, size_t index) {
  if (!nameProblem.empty())
    report.Warn(name, nameProblem + ": the stub extracts it, but tarvex-build make would not write such a name", index);
  if (joined > PathRoomForName(dir.length))
    report.Warn(name,
                "the name is " + std::to_string(joined) + " bytes: behind " + dir.what + " of " +
                    std::to_string(dir.length) + " characters its path passes the " + std::to_string(MaxPathChars) +
                    " characters Windows allows (\"Can't open the file ..\"); a shorter folder works",
                index);
  if (rawName.find('\0') != std::string::npos)
    report.Warn(name, "the name holds a NUL byte, where the stub cuts it; other tools may show the whole name", index);
}

}  // namespace

int ListArchive(const std::string& path, const TextCodec& codec, const InspectOptions& options) {
  EngineSession session(path, codec.CodePage());
  if (!session.Error().empty()) {
    if (options.json)
      printf("%s\n", Dump({{"file", path}, {"error", session.Error()}}).c_str());
    else
      fprintf(stderr, "tarvex-build: %s\n", session.Error().c_str());
    return 1;
  }
  if (options.configOut) {
    PrintBuildFile(session, path, codec);
    return 0;
  }
  if (options.verbose && !options.json) {
    PrintBlock(session, codec);
    PrintBranding(session);
  }
  // The stub's own listing pass into a model of its sorted list box.
  Platform::Window dialog = HostSeam::NewDialog();
  RunArchivePass(dialog, IDC_MAIN_WORKLIST, true);
  std::vector<std::string> items = HostSeam::ListItems(dialog, IDC_MAIN_WORKLIST);

  // The headers behind the list box's items, matched by name, so that the
  // long listing keeps the list box's order.
  std::vector<WalkedEntry> walked;
  std::multimap<std::string, size_t> byName;
  if (options.longListing || options.json) {
    walked = WalkAll(session.Fd(), session.Size());
    for (size_t i = 0; i < walked.size(); ++i) byName.emplace(walked[i].name, i);
  }
  auto header = [&](const std::string& item) -> const WalkedEntry* {
    auto it = byName.find(item);
    if (it == byName.end()) return nullptr;
    const WalkedEntry* w = &walked[it->second];
    byName.erase(it);
    return w;
  };

  Json document = DocumentHead(session, path, codec);
  if (options.json) document["branding"] = BrandingJson(session);
  uint64_t total = 0, compressed = 0;
  if (options.longListing && !options.json)
    printf("%10s %10s  %-8s  %-8s  %-3s  %-19s  %s\n", "Size", "Compressed", "Method", "CRC-32", "Enc", "Modified", "Name");
  for (const std::string& item : items) {
    const WalkedEntry* w = options.longListing || options.json ? header(item) : nullptr;
    if (options.json) {
      document["entries"].push_back(w ? EntryJson(w->name, w->header, codec) : Json{{"name", codec.ToUtf8(item)}});
      continue;
    }
    if (!options.longListing || !w) {
      printf("%s\n", Printable(codec.ToUtf8(item)).c_str());
      continue;
    }
    const LocalHeaderRecord& h = w->header;
    const char* method = MethodName(h.Method);
    printf("%10u %10u  %-8s  %-8s  %-3s  %-19s  %s\n", h.UncompressedSize, h.CompressedSize,
           method ? method : std::to_string(h.Method).c_str(), Hex32(h.Crc32).c_str(),
           (h.Flags & Zip::FlagEncrypted) ? "yes" : "-", DosDateTime(h, ' ').c_str(), Printable(codec.ToUtf8(item)).c_str());
    total += h.UncompressedSize;
    compressed += h.CompressedSize;
  }
  if (options.longListing && !options.json && !options.quiet)
    printf("%s, %llu bytes (%s), %llu compressed\n", CountOf(items.size(), "entry", "entries").c_str(),
           (unsigned long long)total, HumanSize(total).c_str(), (unsigned long long)compressed);
  int status = 0;
  document["problems"] = Json::array();
  for (const HostSeam::Message& m : HostSeam::Messages()) {
    std::string text = "the stub would show \"" + m.text + "\" (" + m.caption + ")";
    if (options.json)
      document["problems"].push_back(FindingJson(std::nullopt, text, codec));
    else
      fprintf(stderr, "tarvex-build: %s\n", Printable(text).c_str());
    status = 1;
  }
  if (options.json) printf("%s\n", Dump(document).c_str());
  return status;
}

int VerifyArchive(const std::string& path, const TextCodec& codec, const InspectOptions& options) {
  EngineSession session(path, codec.CodePage());
  if (!session.Error().empty()) {
    if (options.json)
      printf("%s\n", Dump({{"file", path}, {"ok", false}, {"error", session.Error()}}).c_str());
    else
      fprintf(stderr, "tarvex-build: %s\n", session.Error().c_str());
    return 1;
  }
  if (options.verbose && !options.json) PrintBlock(session, codec);
  VerifyReport report(path, codec, options);
  const int fd = session.Fd();

  // ---- the stub's view: its walker and its extraction stages, writing nowhere --------
  std::vector<WalkedEntry> walked;
  bool walkBroken = false;
  const bool passwordGiven = options.password.has_value();
  // The encrypted entries that the stub reads, and those where it would ask
  // for a password: told in one line, not one per entry.
  size_t encrypted = 0;
  std::vector<std::string> locked;
  const JudgedDir dir = DirFor(session);
  // One sink for every entry: it only counts.
  const Platform::File sink = HostSeam::DiscardingSink();
  ArchiveWalker walker;
  if (!walker.Start()) {
    report.Fail(std::nullopt, "cannot seek to the archive at " + std::to_string(ArchiveStart));
    return 1;
  }
  InflateWorkspace workspace;  // the decoder's memory, for every entry verified
  for (;;) {
    WalkEntry entry;
    WalkStep step = walker.Step(entry);
    if (step == WalkStep::End) break;
    const std::string at = "at byte " + std::to_string(entry.headerPos);
    if (step == WalkStep::Broken) {
      report.Fail(std::nullopt, "the archive is damaged or incomplete " + at +
                                    ": the stub reads no further and never reports success");
      walkBroken = true;
      break;
    }
    walked.push_back({entry.headerPos, RawName(fd, walker, entry), entry.name.Text(), JudgedHeader(entry)});
    const size_t index = report.AddEntry();
    if (step == WalkStep::EmptyName) {
      report.Fail(std::nullopt, "the entry " + at + " has an empty name: the stub shows \"Invalid filename.\" "
                                    "and stops", index);
      walkBroken = true;
      break;
    }
    const std::string name = entry.name.Text();
    if (entry.nextPos > session.Size()) {
      report.Fail(name, "its data runs past the end of the file", index);
      walkBroken = true;
      break;
    }

    // The remembered password is the one given, for every entry.
    Password = String(passwordGiven ? options.password->c_str() : "");
    HostSeam::ClearMessages();
    EntryVerdict verdict = TestEntry(entry, sink, &workspace);
    if ((entry.header.Flags & Zip::FlagEncrypted) && verdict != EntryVerdict::Refused) ++encrypted;

    // In the order of the stub's stages: refusal, password, output path, data.
    const std::string nameProblem = NameProblem(name, true);
    const size_t joined = JoinedLength(entry.name);
    const bool fitsNowhere = joined > PathRoomForName(ShortestDirLength);
    if (verdict == EntryVerdict::Refused) {
      report.Fail(name, RefusalText(name, entry.header, nameProblem), index);
    } else if (verdict == EntryVerdict::WrongPassword) {
      locked.push_back(name);
      report.Detail(name, VerdictText(verdict, entry.header, passwordGiven), index);
    } else if (fitsNowhere) {
      report.Fail(name,
                  "the name is " + std::to_string(joined) + " bytes: behind any folder its path passes the " +
                      std::to_string(MaxPathChars) + " characters Windows allows (\"Can't open the file ..\")",
                  index);
    } else if (verdict != EntryVerdict::Verified) {
      report.Fail(name, VerdictText(verdict, entry.header, passwordGiven), index);
    } else if (options.verbose && !options.json) {
      printf("OK %s\n", Printable(codec.ToUtf8(name)).c_str());
    }
    // A name that the stub refuses, or that fits no folder, fails already.
    if (verdict != EntryVerdict::Refused && !fitsNowhere)
      WarnOfName(report, name, walked[index].rawName, nameProblem, joined, dir, index);
    // A streamed entry's descriptor is found by its stage or by the walk.
    bool advanced = walker.Advance(entry);
    walked[index].header = JudgedHeader(entry);
    if (!advanced) {
      report.Fail(name, entry.nextPos < 0 ? "the end of its streamed data cannot be found: the stub reads no further"
                                          : "the next record lies out of reach: the stub reads no further", index);
      walkBroken = true;
      break;
    }
  }
  Password = String();
  if (!locked.empty()) {
    std::string text;
    if (!passwordGiven)
      text = CountOf(locked.size(), "encrypted entry", "encrypted entries") + ": give the password with --password";
    else if (locked.size() == encrypted)
      text = "the password is wrong: the stub would end the extraction at the first encrypted entry";
    else
      text = "the password is wrong for " + std::to_string(locked.size()) + " of the " +
             CountOf(encrypted, "encrypted entry", "encrypted entries") + ": the stub would end the extraction at \"" +
             codec.ToUtf8(locked.front()) + "\" unless another password is typed";
    report.Fail(std::nullopt, text);
  }

  // ---- the other tools' view: the central directory, which the stub never reads -------
  CentralDirectory cd;
  std::string error;
  if (!ReadCentralDirectory(fd, session.Size(), cd, error)) {
    report.Warn(std::nullopt, "no central directory that other tools could read: " + error);
  } else {
    size_t count = std::min(cd.entries.size(), walked.size());
    for (size_t i = 0; i < count; ++i) {
      const CentralEntry& c = cd.entries[i];
      const WalkedEntry& w = walked[i];
      if (cd.prefix + int64_t(c.localOffset) != w.position || c.name != w.rawName) {
        report.Warn(c.name, "the central directory and the local headers disagree at entry " + std::to_string(i + 1) +
                                ": other tools see other entries than the stub", i);
        break;
      }
      if (c.fields.crc != w.header.Crc32 || c.fields.compressedSize != w.header.CompressedSize)
        report.Warn(w.name, "the local header and the central directory give different sizes or CRC", i);
    }
    // A ZIP appended to the stub as it was keeps offsets that count from
    // its own start; the stub does not mind, other tools warn.
    if (cd.prefix != 0)
      report.Warn(std::nullopt, "the central directory's offsets count from byte " + std::to_string(cd.prefix) +
                                    ", not from the start of the file (a ZIP appended to the stub as it was?); other "
                                    "tools warn about " + std::to_string(cd.prefix) + " extra bytes. \"tarvex-build " +
                                    "make " + path + " -o NEW.exe\" writes it with the offsets right");
    // Entries that only the central directory lists lie beyond the end of
    // the stub's walk: it would report success without them.
    const std::string counts = "the central directory lists " + std::to_string(cd.entries.size()) +
                               " entries, the stub sees " + std::to_string(walked.size());
    if (!walkBroken && cd.entries.size() > walked.size())
      report.Fail(std::nullopt, counts + ": it would not extract the others");
    else if (!walkBroken && cd.entries.size() < walked.size())
      report.Warn(std::nullopt, counts + ": other tools do not show the others");
  }

  if (walked.empty()) report.Fail(std::nullopt, "no entries: the stub would show \"Can't read archive-header\"");
  if (options.json) {
    Json document = DocumentHead(session, path, codec);
    for (size_t i = 0; i < walked.size(); ++i) {
      Json e = EntryJson(walked[i].name, walked[i].header, codec);
      e["verdict"] = report.Verdict(i).empty() ? "ok" : report.Verdict(i);
      document["entries"].push_back(e);
    }
    document["problems"] = report.Problems();
    document["warnings"] = report.Warnings();
    document["ok"] = report.FailureCount() == 0;
    printf("%s\n", Dump(document).c_str());
    return report.FailureCount() ? 1 : 0;
  }
  if (report.FailureCount()) {
    fprintf(stderr, "tarvex-build: %d problem(s) in %s\n", report.FailureCount(), path.c_str());
    return 1;
  }
  if (!options.quiet) {
    int warnings = report.WarningCount();
    std::string warned = warnings ? " (" + CountOf(warnings, "warning", "warnings") + ")" : "";
    printf("%s: %s OK%s\n", path.c_str(), CountOf(walked.size(), "entry", "entries").c_str(), warned.c_str());
  }
  return 0;
}
