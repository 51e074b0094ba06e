// The folder walk and the ZIP reader that feed the writer.
#include "sources.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include <zlib.h>

#include "fd.h"
#include "state.h"

namespace {

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

std::string ErrnoText() { return strerror(errno); }

// ---- folder -------------------------------------------------------------------

// Whether path holds a self-extractor: "MZ", the stub's size at least, and
// a ZIP behind it.
bool IsSelfExtractor(const std::string& path) {
  FileDescriptor fd;
  struct stat st;
  std::string error;
  uint8_t head[2];
  if (!OpenRegularFile(path, true, fd, st, error) || st.st_size <= StubSize || !ReadAt(fd.Get(), 0, head, 2) ||
      head[0] != 'M' || head[1] != 'Z')
    return false;
  CentralDirectory cd;
  return ReadCentralDirectory(fd.Get(), st.st_size, cd, error) && !cd.entries.empty() &&
         cd.prefix + int64_t(cd.entries[0].localOffset) >= StubSize;
}

// The directories from the root down to the one being walked, by device and
// inode: a followed link to one of them would never end.
using DirectoryChain = std::vector<std::pair<dev_t, ino_t>>;

struct Child {
  std::string hostPath, name;
};

const char* const LinkChoices = "; --follow-links stores what it points to, --skip-links leaves links out";

void ScanChildren(const std::vector<Child>& children, const std::string& relative, const TextCodec& codec,
                  const FolderOptions& options, DirectoryChain& chain, std::vector<PlannedEntry>& entries,
                  Diagnostics& diag);

void ScanDirectory(const std::string& hostDir, const std::string& relative, const TextCodec& codec,
                   const FolderOptions& options, DirectoryChain& chain, std::vector<PlannedEntry>& entries,
                   Diagnostics& diag) {
  std::vector<std::string> names;
  {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(hostDir.c_str()), closedir);
    if (!dir) {
      diag.Error(hostDir + ": cannot read the directory: " + ErrnoText());
      return;
    }
    while (struct dirent* d = readdir(dir.get())) {
      if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
      names.push_back(d->d_name);
    }
  }  // closed before the recursion, which opens one directory per level
  // Byte order, whatever order the file system lists them in.
  std::sort(names.begin(), names.end());

  std::vector<Child> children;
  for (const std::string& name : names) children.push_back({hostDir + "/" + name, name});
  ScanChildren(children, relative, codec, options, chain, entries, diag);
}

void ScanChildren(const std::vector<Child>& children, const std::string& relative, const TextCodec& codec,
                  const FolderOptions& options, DirectoryChain& chain, std::vector<PlannedEntry>& entries,
                  Diagnostics& diag) {
  for (const Child& c : children) {
    const std::string& child = c.name;
    std::string hostPath = c.hostPath;
    std::string shown = relative + child;
    struct stat st;
    if (lstat(hostPath.c_str(), &st) != 0) {
      diag.Error(shown + ": " + ErrnoText());
      continue;
    }
    // A link is judged by what it points to, also by the selection.
    bool link = S_ISLNK(st.st_mode);
    const bool viaLink = link;
    bool dangling = link && stat(hostPath.c_str(), &st) != 0;
    if (options.selected && !options.selected(shown, !dangling && S_ISDIR(st.st_mode))) continue;
    if (link) {
      if (options.links == LinkPolicy::Skip) {
        if (options.skippedLink) options.skippedLink(shown);
        continue;
      }
      if (dangling) {
        diag.Error(shown + ": a symbolic link whose target is missing (--skip-links leaves links out)");
        continue;
      }
      if (S_ISDIR(st.st_mode) && options.links != LinkPolicy::Follow) {
        diag.Error(shown + ": a symbolic link to a directory (copy the directory in, or link its files)" + LinkChoices);
        continue;
      }
      if (S_ISDIR(st.st_mode) &&
          std::find(chain.begin(), chain.end(), std::make_pair(st.st_dev, st.st_ino)) != chain.end()) {
        diag.Error(shown + ": a symbolic link to a directory it is inside of; following it would never end "
                           "(leave it out with --exclude)");
        continue;
      }
      // The file itself, so that opening it later needs no link.
      if (!S_ISDIR(st.st_mode))
        if (char* real = realpath(hostPath.c_str(), nullptr)) {
          hostPath = real;
          free(real);
        }
    }
    if (options.haveExcluded && st.st_dev == options.excludedDevice && st.st_ino == options.excludedInode) {
      // An earlier result is left out; any other file the output would replace is a source it would destroy.
      if (IsSelfExtractor(hostPath))
        diag.Warn(shown + ": the output itself; left out");
      else
        diag.Error(shown + ": the output would replace this file of the source; choose another output");
      continue;
    }
    bool isDir = S_ISDIR(st.st_mode);
    if (!isDir && !S_ISREG(st.st_mode)) {
      diag.Error(shown + ": neither a regular file nor a directory");
      continue;
    }

    PlannedEntry entry;
    entry.isDirectory = isDir;
    entry.shownName = shown + (isDir ? "/" : "");
    entry.hostPath = hostPath;
    entry.viaLink = viaLink;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.size = isDir ? 0 : uint64_t(st.st_size);
    entry.dosTime = options.haveEpoch ? Zip::DosTime(options.epoch, true) : Zip::DosTime(st.st_mtime, false);
    std::string why;
    if (options.utf8Names) {
      entry.utf8Name = TextCodec::IsUtf8(entry.shownName);
      if (entry.utf8Name) entry.name = entry.shownName;
      else diag.Error(entry.shownName + ": the name is not valid UTF-8, which --utf8-names stores");
    } else if (!codec.ToAnsi(entry.shownName, entry.name, &why)) {
      diag.Error(entry.shownName + ": the name cannot be stored: " + why);
      entry.name.clear();
    }
    entry.addUnicodeExtra = !options.utf8Names && !IsAscii(entry.shownName);
    if (!isDir && entry.size > uint64_t(Zip::MaxArchiveSize))
      diag.Error(shown + ": " + std::to_string(entry.size) + " bytes, more than the stub can address (2^31 - 1)");
    else if (!isDir && access(hostPath.c_str(), R_OK) != 0)
      diag.Error(shown + ": cannot be read: " + ErrnoText());

    bool keep = !entry.name.empty() && (!isDir || options.directoryEntries);
    if (keep) entries.push_back(std::move(entry));
    if (isDir) {
      chain.emplace_back(st.st_dev, st.st_ino);
      ScanDirectory(hostPath, shown + "/", codec, options, chain, entries, diag);
      chain.pop_back();
    }
  }
}

}  // namespace

// ---- ZIP ------------------------------------------------------------------------

bool ReadAt(int fd, int64_t offset, void* buffer, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
    size -= size_t(n);
  }
  return true;
}

namespace {

struct ExtraRecord {
  uint16_t id;
  std::string data;
};

// Splits an extra field into its records; false when the lengths do not add up.
bool ParseExtra(const std::string& extra, std::vector<ExtraRecord>& out) {
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(extra.data()) + at;
    uint16_t id = Zip::Get16(p), size = Zip::Get16(p + 2);
    if (at + 4 + size > extra.size()) return false;
    out.push_back({id, extra.substr(at + 4, size)});
    at += 4 + size;
  }
  return at == extra.size();
}

// The extra field without a Unicode Path record (the writer adds a fresh
// one when the stored name is not ASCII); a refusal for records that mean
// ZIP64 or an encryption the stub cannot read.
std::string FilterExtra(const std::string& extra, const std::string& shown, const char* where, Diagnostics& diag,
                        std::string* unicodeName) {
  std::vector<ExtraRecord> records;
  if (!ParseExtra(extra, records)) return extra;  // opaque to us and to the stub: kept as it is
  std::string out;
  for (const ExtraRecord& r : records) {
    if (r.id == Zip::ExtraZip64) diag.Error(shown + ": ZIP64 fields in the " + where + " header; the stub cannot read ZIP64");
    if (r.id == Zip::ExtraAes) diag.Error(shown + ": AES encryption; the stub reads only the traditional encryption");
    if (r.id == Zip::ExtraStrongEncryption) diag.Error(shown + ": strong encryption; the stub reads only the traditional encryption");
    if (r.id == Zip::ExtraUnicodePath) {
      if (unicodeName && r.data.size() > 5 && r.data[0] == 1) *unicodeName = r.data.substr(5);
      continue;
    }
    std::vector<uint8_t> head;
    Zip::Put16(head, r.id);
    Zip::Put16(head, uint16_t(r.data.size()));
    out.append(head.begin(), head.end());
    out += r.data;
  }
  return out;
}

// A raw-Deflate zlib stream, ended on every way out.
struct Inflater {
  z_stream z{};
  bool live = false;
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (live) inflateEnd(&z);
  }
  bool Init() { return live = inflateInit2(&z, -15) == Z_OK; }
};

// Reads the entry's data and checks it against the central record: the
// stored bytes or the inflated stream must give its CRC and its size.
// Inflating stops one byte past the declared size, so a stream that expands
// far beyond it costs no more than the declaration; inflated counts the
// bytes produced.
bool CheckEntryData(int fd, const PlannedEntry& entry, std::string& problem, uint64_t& inflated) {
  const Zip::EntryFields& f = entry.fields;
  uint32_t crc = 0;
  uint64_t produced = 0;
  std::vector<uint8_t> in(1 << 16), out(1 << 16);
  bool deflated = f.method == Zip::MethodDeflated;
  Inflater inflater;
  z_stream& z = inflater.z;
  if (deflated && !inflater.Init()) {
    problem = "out of memory";
    return false;
  }
  bool ended = !deflated;
  int64_t offset = entry.dataOffset;
  uint64_t left = f.compressedSize;
  bool ok = true;
  while (left > 0 && ok) {
    size_t n = size_t(std::min<uint64_t>(left, in.size()));
    if (!ReadAt(fd, offset, in.data(), n)) {
      problem = "the file ends inside the entry's data";
      ok = false;
      break;
    }
    offset += int64_t(n);
    left -= n;
    if (!deflated) {
      crc = Zip::Crc32(crc, in.data(), n);
      produced += n;
      continue;
    }
    if (ended) continue;  // bytes after the end of the stream are ignored, by the stub too
    z.next_in = in.data();
    z.avail_in = uInt(n);
    while (z.avail_in > 0 && !ended) {
      size_t room = size_t(std::min<uint64_t>(out.size(), uint64_t(f.uncompressedSize) - produced + 1));
      z.next_out = out.data();
      z.avail_out = uInt(room);
      int r = inflate(&z, Z_NO_FLUSH);
      size_t got = room - z.avail_out;
      crc = Zip::Crc32(crc, out.data(), got);
      produced += got;
      inflated += got;
      if (produced > f.uncompressedSize) {
        problem = "the data gives more than the " + std::to_string(f.uncompressedSize) + " bytes the directory says";
        return false;
      }
      if (r == Z_STREAM_END) {
        ended = true;
      } else if (r != Z_OK && r != Z_BUF_ERROR) {
        problem = "the Deflate data is invalid";
        ok = false;
        break;
      } else if (r == Z_BUF_ERROR && got == 0) {
        break;
      }
    }
  }
  if (!ok) return false;
  if (!ended) {
    problem = "the Deflate stream ends early";
    return false;
  }
  if (crc != f.crc) {
    problem = "the data does not match its CRC-32";
    return false;
  }
  if (produced != f.uncompressedSize) {
    problem = "the data gives " + std::to_string(produced) + " bytes, the directory says " + std::to_string(f.uncompressedSize);
    return false;
  }
  return true;
}

// Windows compares names without regard to case. The single-byte Windows
// code pages 1250-1258 keep their capitals at C0-DE (D7 is the
// multiplication sign); elsewhere only ASCII letters are folded, since a
// DBCS trail byte must not be changed.
int LowerInCodePage(unsigned char c, int codePage) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  bool windowsSingleByte = codePage >= 1250 && codePage <= 1258;
  if (windowsSingleByte && c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

std::string SameNameText(const std::string& name, const std::string& earlier) {
  return name + ": the same name as \"" + earlier + "\" on Windows, where case does not count";
}

std::string FoldCase(const std::string& name, int codePage) {
  std::string out;
  for (unsigned char c : name) out += char(c == '\\' ? '/' : LowerInCodePage(c, codePage));
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

void ScanFolder(const std::string& root, const TextCodec& codec, const FolderOptions& options,
                std::vector<PlannedEntry>& entries, Diagnostics& diag) {
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  struct stat st;
  if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    diag.Error(root + ": not a directory");
    return;
  }
  DirectoryChain chain{{st.st_dev, st.st_ino}};
  ScanDirectory(base, "", codec, options, chain, entries, diag);
}

void ScanNamed(const std::vector<NamedSource>& sources, const TextCodec& codec, const FolderOptions& options,
               std::vector<PlannedEntry>& entries, Diagnostics& diag) {
  std::vector<Child> children;
  for (const NamedSource& source : sources) children.push_back({source.hostPath, source.storedAs});
  DirectoryChain chain;
  ScanChildren(children, "", codec, options, chain, entries, diag);
}

bool ReadCentralDirectory(int fd, int64_t fileSize, CentralDirectory& out, std::string& error, DirectorySearchStats* stats) {
  out.endRecordSeen = false;
  // The end record lies in the last 64 KiB + 22 bytes, or a little further
  // when something (an Authenticode signature) was appended after it.
  int64_t window = std::min<int64_t>(fileSize, 65535 + 22 + 65536);
  std::vector<uint8_t> tail(static_cast<size_t>(window));
  if (window < int64_t(Zip::EndRecordSize) || !ReadAt(fd, fileSize - window, tail.data(), tail.size())) {
    error = "no ZIP end record (the file is too short)";
    return false;
  }
  int directoryReads = 0;
  for (int64_t i = window - int64_t(Zip::EndRecordSize); i >= 0; --i) {
    const uint8_t* e = tail.data() + i;
    if (Zip::Get32(e) != Zip::EndSignature) continue;
    out.endRecordSeen = true;
    int64_t endOffset = fileSize - window + i;
    if (endOffset + int64_t(Zip::EndRecordSize) + Zip::Get16(e + 20) > fileSize) continue;
    uint16_t disk = Zip::Get16(e + 4), cdDisk = Zip::Get16(e + 6);
    uint16_t countHere = Zip::Get16(e + 8), count = Zip::Get16(e + 10);
    uint32_t cdSize = Zip::Get32(e + 12), cdOffset = Zip::Get32(e + 16);
    if (count == Zip::Zip64Count || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
      error = "the archive uses ZIP64, which the stub cannot read";
      return false;
    }
    if (endOffset >= 20) {
      uint8_t locator[4];
      if (ReadAt(fd, endOffset - 20, locator, 4) && Zip::Get32(locator) == Zip::Zip64LocatorSignature) {
        error = "the archive uses ZIP64, which the stub cannot read";
        return false;
      }
    }
    if (disk != 0 || cdDisk != 0 || countHere != count) {
      error = "the archive spans several disks";
      return false;
    }
    // The directory ends where the end record starts; it must hold count
    // records of at least their fixed size, and start with the first.
    int64_t directory = endOffset - int64_t(cdSize);
    if (directory < 0 || directory < int64_t(cdOffset) || uint64_t(cdSize) < uint64_t(count) * Zip::CentralHeaderSize) continue;
    uint8_t first[4];
    if (count && (!ReadAt(fd, directory, first, sizeof first) || Zip::Get32(first) != Zip::CentralSignature)) continue;
    if (directoryReads == MaxDirectoryReads) break;
    ++directoryReads;
    // An empty archive's records take no bytes, whatever its size says.
    std::vector<uint8_t> cd(count ? cdSize : 0);
    if (stats) {
      ++stats->directoriesRead;
      stats->directoryBytes += cd.size();
    }
    out.prefix = directory - int64_t(cdOffset);
    out.directoryOffset = directory;
    out.comment.assign(reinterpret_cast<const char*>(e) + Zip::EndRecordSize, Zip::Get16(e + 20));
    if (!cd.empty() && !ReadAt(fd, directory, cd.data(), cd.size())) continue;
    out.entries.clear();
    out.entries.reserve(count);
    size_t at = 0;
    bool good = true;
    for (uint32_t n = 0; n < count && good; ++n) {
      if (at + Zip::CentralHeaderSize > cd.size() || Zip::Get32(&cd[at]) != Zip::CentralSignature) {
        good = false;
        break;
      }
      const uint8_t* h = &cd[at];
      CentralEntry c;
      c.fields.versionMadeBy = Zip::Get16(h + 4);
      c.fields.versionNeeded = Zip::Get16(h + 6);
      c.fields.flags = Zip::Get16(h + 8);
      c.fields.method = Zip::Get16(h + 10);
      c.fields.dosTime = Zip::Get32(h + 12);
      c.fields.crc = Zip::Get32(h + 16);
      c.fields.compressedSize = Zip::Get32(h + 20);
      c.fields.uncompressedSize = Zip::Get32(h + 24);
      size_t n1 = Zip::Get16(h + 28), n2 = Zip::Get16(h + 30), n3 = Zip::Get16(h + 32);
      c.diskStart = Zip::Get16(h + 34);
      c.fields.internalAttributes = Zip::Get16(h + 36);
      c.fields.externalAttributes = Zip::Get32(h + 38);
      c.localOffset = Zip::Get32(h + 42);
      if (at + Zip::CentralHeaderSize + n1 + n2 + n3 > cd.size()) {
        good = false;
        break;
      }
      const char* text = reinterpret_cast<const char*>(h + Zip::CentralHeaderSize);
      c.name.assign(text, n1);
      c.extra.assign(text + n1, n2);
      c.comment.assign(text + n1 + n2, n3);
      at += Zip::CentralHeaderSize + n1 + n2 + n3;
      out.entries.push_back(std::move(c));
    }
    if (good) return true;
  }
  error = out.endRecordSeen ? "the central directory is damaged or cut short" : "no ZIP end record (is it a ZIP file?)";
  return false;
}

void ReadZipSource(const std::string& path, const TextCodec& codec, std::vector<PlannedEntry>& entries, Diagnostics& diag,
                   ZipSourceStats* stats, bool utf8Names) {
  FileDescriptor file;
  struct stat st;
  std::string error;
  if (!OpenRegularFile(path, true, file, st, error)) {
    diag.Error(path + ": " + error);
    return;
  }
  const int fd = file.Get();
  CentralDirectory cd;
  if (!ReadCentralDirectory(fd, st.st_size, cd, error)) {
    diag.Error(path + ": " + error);
    return;
  }

  // First the headers of every entry, which cost a read each; the data is
  // checked only after the refusals that need none.
  const size_t first = entries.size();
  std::vector<int64_t> localStart;  // per planned entry from here on
  std::vector<bool> checkData;      // nothing refused so far, and readable without a password
  for (const CentralEntry& c : cd.entries) {
    PlannedEntry e;
    e.fromZip = true;
    e.device = st.st_dev;
    e.inode = st.st_ino;
    e.fields = c.fields;
    e.shownName = TextCodec::IsUtf8(c.name) ? c.name : codec.ToUtf8(c.name);
    const std::string& shown = e.shownName;
    size_t before = diag.errors.size();
    uint16_t flags = c.fields.flags;

    if (c.fields.method == Zip::MethodAes)
      diag.Error(shown + ": AES encryption; the stub reads only the traditional encryption");
    else if (c.fields.method != Zip::MethodStored && c.fields.method != Zip::MethodDeflated)
      diag.Error(shown + ": compression method " + std::to_string(c.fields.method) + "; the stub extracts only stored (0) and deflated (8) entries");
    if (flags & Zip::FlagStrongEncryption) diag.Error(shown + ": strong encryption; the stub reads only the traditional encryption");
    if (flags & Zip::FlagMaskedHeaders) diag.Error(shown + ": masked local headers; the stub reads the local headers");
    if (c.fields.compressedSize == 0xFFFFFFFF || c.fields.uncompressedSize == 0xFFFFFFFF || c.localOffset == 0xFFFFFFFF)
      diag.Error(shown + ": ZIP64 sizes; the stub cannot read ZIP64");
    if (c.diskStart != 0) diag.Error(shown + ": on another disk");

    std::string unicodeName;
    e.centralExtra = FilterExtra(c.extra, shown, "central", diag, &unicodeName);

    // The local header: it must be where the directory says, and agree with it.
    uint8_t lh[Zip::LocalHeaderSize];
    int64_t local = cd.prefix + int64_t(c.localOffset);
    if (!ReadAt(fd, local, lh, sizeof lh) || Zip::Get32(lh) != Zip::LocalSignature) {
      diag.Error(shown + ": no local header where the central directory points");
      continue;
    }
    size_t nameLength = Zip::Get16(lh + 26), extraLength = Zip::Get16(lh + 28);
    std::string localName(nameLength, '\0'), localExtra(extraLength, '\0');
    if (!ReadAt(fd, local + 30, localName.data(), nameLength) ||
        !ReadAt(fd, local + 30 + int64_t(nameLength), localExtra.data(), extraLength)) {
      diag.Error(shown + ": the local header is cut short");
      continue;
    }
    if (localName != c.name) diag.Error(shown + ": the local header names \"" + codec.ToUtf8(localName) + "\"");
    if (Zip::Get16(lh + 8) != c.fields.method) diag.Error(shown + ": local and central headers give different methods");
    if ((Zip::Get16(lh + 6) ^ flags) & Zip::FlagEncrypted) diag.Error(shown + ": local and central headers disagree on encryption");
    e.localExtra = FilterExtra(localExtra, shown, "local", diag, nullptr);
    e.dataOffset = local + 30 + int64_t(nameLength) + int64_t(extraLength);
    if (e.dataOffset + int64_t(c.fields.compressedSize) > cd.directoryOffset)
      diag.Error(shown + ": the entry's data runs into the central directory");
    if ((flags & Zip::FlagEncrypted) && c.fields.compressedSize < Zip::EncryptionHeaderSize)
      diag.Error(shown + ": encrypted, but shorter than the 12-byte encryption header");

    // The stored name: the stub takes names in its ANSI code page.
    std::string utf8;
    if (flags & Zip::FlagUtf8) {
      utf8 = c.name;
    } else if (!unicodeName.empty() && TextCodec::IsUtf8(unicodeName)) {
      utf8 = unicodeName;
    } else if (TextCodec::IsUtf8(c.name)) {
      utf8 = c.name;  // Unix writers store the locale's UTF-8 without the flag
    } else {
      diag.Error(shown + ": the name is neither ASCII nor UTF-8, so its characters are unknown");
      e.refused = true;
    }
    if (utf8Names && (!utf8.empty() || c.name.empty())) {
      e.name = e.shownName = utf8;
      e.utf8Name = true;
    } else if (!utf8.empty() || c.name.empty()) {
      std::string why;
      if (!codec.ToAnsi(utf8, e.name, &why, true)) {
        diag.Error(shown + ": the name cannot be stored: " + why);
        e.refused = true;
      }
      e.shownName = utf8;
    }
    e.addUnicodeExtra = !utf8Names && !IsAscii(utf8);
    e.fields.flags &= uint16_t(~Zip::FlagUtf8);
    e.isDirectory = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');

    // An unencrypted entry no longer needs a data descriptor: its sizes go
    // into the local header. An encrypted one keeps the flag, since its
    // check byte was made from the time stamp because of it.
    if (!(flags & Zip::FlagEncrypted)) e.fields.flags &= uint16_t(~Zip::FlagDescriptor);

    if (!c.comment.empty()) {
      std::string converted;
      // Flag bit 11 covers the comment too.
      if (utf8Names && TextCodec::IsUtf8(c.comment))
        e.comment = c.comment;
      else if (TextCodec::IsUtf8(c.comment) && codec.ToAnsi(c.comment, converted, nullptr, true))
        e.comment = converted;
      else
        diag.Warn(shown + ": its comment cannot be stored in " + codec.Name() + " and is left out");
    }

    bool clean = diag.errors.size() == before;
    if (clean && (flags & Zip::FlagEncrypted)) diag.Warn(shown + ": encrypted; its data is copied unchecked");
    localStart.push_back(local);
    checkData.push_back(clean && !(flags & Zip::FlagEncrypted));
    entries.push_back(std::move(e));
  }

  // Names used twice: the stub would extract both into one file. A crafted
  // ZIP repeats one record that points at one highly compressed stream, so
  // a repetition is refused here and never inflated.
  std::map<std::string, size_t> seen;
  for (size_t i = first; i < entries.size(); ++i) {
    PlannedEntry& e = entries[i];
    if (e.refused) continue;
    auto [it, fresh] = seen.emplace(FoldCase(e.name, codec.CodePage()), i);
    if (fresh) continue;
    diag.Error(SameNameText(e.shownName, entries[it->second].shownName));
    e.refused = true;  // CheckNames does not report it again
    checkData[i - first] = false;
  }

  // Entries sharing bytes (a local header or data inside another's): no
  // writer makes them, and checking each would inflate the same stream again.
  std::vector<size_t> order(entries.size() - first);
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return localStart[a] < localStart[b]; });
  auto spanEnd = [&](size_t k) {
    const PlannedEntry& e = entries[first + k];
    return e.dataOffset + int64_t(e.fields.compressedSize);
  };
  for (size_t j = 1, owner = order.empty() ? 0 : order[0]; j < order.size(); ++j) {
    size_t k = order[j];
    if (localStart[k] < spanEnd(owner)) {
      if (!entries[first + k].refused)
        diag.Error(entries[first + k].shownName + ": its header or data lies inside that of \"" +
                   entries[first + owner].shownName + "\"");
      checkData[k] = checkData[owner] = false;
    }
    if (spanEnd(k) > spanEnd(owner)) owner = k;
  }

  // Data that no self-extractor can hold is refused before any of it is read.
  uint64_t total = 0;
  for (size_t i = first; i < entries.size(); ++i) total += entries[i].fields.compressedSize;
  if (total > uint64_t(Zip::MaxArchiveSize)) {
    diag.Error(path + ": its entries hold " + std::to_string(total) +
               " bytes of data, more than the stub can address (2^31 - 1)");
    return;
  }

  uint64_t inflated = 0;
  size_t checked = 0;
  for (size_t i = first; i < entries.size(); ++i) {
    if (!checkData[i - first]) continue;
    std::string problem;
    ++checked;
    if (!CheckEntryData(fd, entries[i], problem, inflated)) diag.Error(entries[i].shownName + ": " + problem);
  }
  if (stats) {
    stats->inflatedBytes += inflated;
    stats->entriesChecked += checked;
  }
}

void CheckNames(std::vector<PlannedEntry>& entries, size_t dirLength, bool allowBackslash, const TextCodec& codec,
                Diagnostics& diag) {
  std::map<std::string, std::string> seen;
  size_t room = PathRoomForName(dirLength);
  for (const PlannedEntry& e : entries) {
    if (e.refused) continue;
    // A UTF-8 name reaches a stub whose code page holds it converted, and
    // any other stub as its bytes, which are checked here. The converted
    // form has the same characters (the conversion is exact, and the stub
    // walks a double-byte code page by whole characters, so a trail byte
    // 0x5C is no separator); it is the form that collides on Windows.
    std::string problem = NameProblem(e.name, allowBackslash);
    std::string inCodePage = e.name;
    if (e.utf8Name && !codec.ToAnsiExactly(e.name, inCodePage)) inCodePage = e.name;
    if (!problem.empty()) {
      diag.Error((e.shownName.empty() ? std::string("(empty name)") : e.shownName) + ": " + problem);
      continue;
    }
    if (e.name.size() > room)
      diag.Warn(e.shownName + ": " + std::to_string(e.name.size()) + " bytes; behind an extraction directory of " +
                std::to_string(dirLength) + " characters its path exceeds the 259 characters Windows allows");
    auto [it, fresh] = seen.emplace(FoldCase(inCodePage, codec.CodePage()), e.shownName);
    if (!fresh) diag.Error(SameNameText(e.shownName, it->second));
  }
}
