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
  return out;
}

// The block and the elevation as a build file for make --config: making
// with it repeats both.
void PrintBuildFile(const EngineSession& session, const std::string& path, const TextCodec& codec) {
  printf("# The configuration block and elevation of %s, for tarvex-build make --config.\n", path.c_str());
  printf("codepage = %d\n", codec.CodePage());
  if (BrandReport report; ReadHeadBranding(session, report) && report.elevation)
    printf("elevation = %s\n", TomlString(LevelOf(*report.elevation).option).c_str());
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
      document["problems"].push_back(text);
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
  int failures = 0;
  // Per walked entry, its first problem: the JSON document's verdicts.
  std::vector<std::string> verdicts;
  Json problems = Json::array();
  auto fail = [&](const std::string& name, const std::string& why, size_t entry = SIZE_MAX) {
    if (options.json)
      problems.push_back({{"entry", codec.ToUtf8(name)}, {"problem", why}});
    else
      fprintf(stderr, "tarvex-build: FAILED %s: %s\n", Printable(codec.ToUtf8(name)).c_str(), Printable(why).c_str());
    if (entry < verdicts.size() && verdicts[entry].empty()) verdicts[entry] = why;
    ++failures;
  };
  const int fd = session.Fd();

  // ---- the stub's view: its walker and its extraction stages, writing nowhere --------
  std::vector<WalkedEntry> walked;
  bool walkBroken = false;
  bool passwordGiven = options.password.has_value();
  // One sink for every entry: it only counts.
  const Platform::File sink = HostSeam::DiscardingSink();
  ArchiveWalker walker;
  if (!walker.Start()) {
    fail(path, "cannot seek to the archive at " + std::to_string(ArchiveStart));
    return 1;
  }
  InflateWorkspace workspace;  // the decoder's memory, for every entry verified
  for (;;) {
    WalkEntry entry;
    WalkStep step = walker.Step(entry);
    if (step == WalkStep::End) break;
    std::string at = "(at " + std::to_string(entry.headerPos) + ")";
    if (step == WalkStep::Broken) {
      fail(at, "the archive is damaged or incomplete here: the stub reads no further and never reports success");
      walkBroken = true;
      break;
    }
    walked.push_back({entry.headerPos, RawName(fd, walker, entry), entry.name.Text(), JudgedHeader(entry)});
    verdicts.emplace_back();
    const size_t index = walked.size() - 1;
    if (step == WalkStep::EmptyName) {
      fail(at, "empty name: the stub shows \"Invalid filename.\" and stops");
      walkBroken = true;
      break;
    }
    const std::string name = entry.name.Text();
    if (entry.nextPos > session.Size()) {
      fail(name, "its data runs past the end of the file", index);
      walkBroken = true;
      break;
    }
    // Names the stub refuses as unsafe, or that Windows cannot create.
    std::string problem = NameProblem(name, true);
    if (!problem.empty()) fail(name, problem, index);

    // The remembered password is the one given, for every entry.
    Password = String(passwordGiven ? options.password->c_str() : "");
    HostSeam::ClearMessages();
    EntryVerdict verdict = TestEntry(entry, sink, &workspace);
    if (verdict == EntryVerdict::Refused && !problem.empty()) {
      // already named above
    } else if (verdict != EntryVerdict::Verified) {
      fail(name, VerdictText(verdict, entry.header, passwordGiven), index);
    } else if (options.verbose && !options.json) {
      printf("OK %s\n", Printable(codec.ToUtf8(name)).c_str());
    }
    // A streamed entry's descriptor is found by its stage or by the walk.
    bool advanced = walker.Advance(entry);
    walked[index].header = JudgedHeader(entry);
    if (!advanced) {
      fail(name, entry.nextPos < 0 ? "the end of its streamed data cannot be found: the stub reads no further"
                                   : "the next record lies out of reach: the stub reads no further", index);
      walkBroken = true;
      break;
    }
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
        fail(c.name, "the central directory and the local headers disagree at entry " + std::to_string(i + 1), i);
        break;
      }
      if (c.fields.crc != w.header.Crc32 || c.fields.compressedSize != w.header.CompressedSize)
        fail(w.name, "the local header and the central directory give different sizes or CRC", i);
    }
    // A ZIP appended to the stub as it was keeps offsets that count from
    // its own start; the stub does not mind, other tools warn.
    if (cd.prefix != 0)
      fail(path, "the central directory's offsets count from byte " + std::to_string(cd.prefix) +
                     ", not from the start of the file (a ZIP appended to the stub as it was?); other tools warn "
                     "about " + std::to_string(cd.prefix) + " extra bytes. \"tarvex-build make " + path +
                     " -o NEW.exe\" writes it with the offsets right");
    if (!walkBroken && cd.entries.size() != walked.size())
      fail(path, "the central directory lists " + std::to_string(cd.entries.size()) + " entries, the stub sees " +
                     std::to_string(walked.size()));
  }

  if (walked.empty()) fail(path, "no entries: the stub would show \"Can't read archive-header\"");
  if (options.json) {
    Json document = DocumentHead(session, path, codec);
    for (size_t i = 0; i < walked.size(); ++i) {
      Json e = EntryJson(walked[i].name, walked[i].header, codec);
      e["verdict"] = verdicts[i].empty() ? "ok" : verdicts[i];
      document["entries"].push_back(e);
    }
    document["problems"] = problems;
    document["ok"] = failures == 0;
    printf("%s\n", Dump(document).c_str());
    return failures ? 1 : 0;
  }
  if (failures) {
    fprintf(stderr, "tarvex-build: %d problem(s) in %s\n", failures, path.c_str());
    return 1;
  }
  if (!options.quiet) printf("%s: %s OK\n", path.c_str(), CountOf(walked.size(), "entry", "entries").c_str());
  return 0;
}
