// Source kinds, stored names, patterns and the browser page.
#include "selection.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "fd.h"
#include "zipformat.h"

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && strcasecmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

// A stored name as the stub compares it with another: without regard to
// case, with "/" for a "\\" that a ZIP's name may separate its folders with.
std::string ListKey(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return name;
}

// A name's UTF-16 code units, upper-cased as NTFS's upcase table does for
// the characters file names mostly hold: ASCII a-z and Latin-1 U+00E0 to
// U+00FE but U+00F7 down by 0x20, U+00FF to U+0178; the rest as it is.
std::u16string UpcasedUnits(const std::string& utf8) {
  constexpr uint32_t Latin1Lower = 0xE0, Latin1LowerLast = 0xFE, Division = 0xF7, YDiaeresis = 0xFF, YDiaeresisUpper = 0x178;
  constexpr uint32_t CaseStep = 0x20, Planes = 0x10000, HighSurrogate = 0xD800, LowSurrogate = 0xDC00;
  std::u16string units;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if ((cp >= 'a' && cp <= 'z') || (cp >= Latin1Lower && cp <= Latin1LowerLast && cp != Division))
      cp -= CaseStep;
    else if (cp == YDiaeresis)
      cp = YDiaeresisUpper;
    if (cp < Planes) {
      units.push_back(char16_t(cp));
    } else {
      cp -= Planes;
      units.push_back(char16_t(HighSurrogate + (cp >> 10)));
      units.push_back(char16_t(LowSurrogate + (cp & 0x3FF)));
    }
  }
  return units;
}

// The order in which the stub's FindFirstFileA/FindNextFileA walk lists a
// folder, of two names in one folder. NTFS keeps a directory sorted by its
// upcase table: the upper-cased UTF-16 code units, compared as numbers, so
// "AB" before "A_B" ('_' is 0x5F, after 'Z') and "INDEX-OLD" before
// "INDEX." ('-' 0x2D, '.' 0x2E). FAT lists a folder in the order its files
// were made, which this model cannot know: the page make notes is the one
// that opens on NTFS.
bool DirectoryOrderLess(const std::string& a, const std::string& b) {
  auto name = [](const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); };
  return UpcasedUnits(name(a)) < UpcasedUnits(name(b));
}

// The folder part of a stored name, with its separator ("" at the top).
std::string FolderOf(const std::string& name) {
  size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::optional<SourceKind> ClassifySource(const std::string& path, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + strerror(errno);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) return SourceKind::Folder;
  if (!S_ISREG(st.st_mode)) {
    error = path + ": SOURCE must be a folder, a ZIP or a regular file";
    return std::nullopt;
  }
  if (EndsWithNoCase(path, ".zip")) return SourceKind::Zip;
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    error = path + ": " + strerror(errno);
    return std::nullopt;
  }
  uint8_t head[4] = {};
  if (ReadAt(fd.Get(), 0, head, sizeof head) &&
      (Zip::Get32(head) == Zip::LocalSignature || Zip::Get32(head) == Zip::EndSignature))
    return SourceKind::Zip;
  CentralDirectory cd;
  std::string ignored;
  return ReadCentralDirectory(fd.Get(), int64_t(st.st_size), cd, ignored) ? SourceKind::Zip : SourceKind::File;
}

std::string StoredSourceName(const std::string& path, std::string& error) {
  std::string name = LastComponent(path);
  if (name == "." || name == ".." || name.empty() || name == "/") {
    char real[PATH_MAX];
    name = realpath(path.c_str(), real) ? LastComponent(real) : std::string();
  }
  if (name.empty() || name == "/") {
    error = path + ": has no name to be stored under";
    return std::string();
  }
  return name;
}

std::string OutputInDirectory(const std::string& directory, const std::string& source) {
  std::string ignored, name = StoredSourceName(source, ignored);
  if (name.empty()) name = "setup";
  for (const char* extension : {".zip", ".exe"})
    if (EndsWithNoCase(name, extension) && name.size() > strlen(extension)) name.resize(name.size() - strlen(extension));
  std::string dir = directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/" + name + ".exe";
}

bool Selection::Matches(const std::vector<std::string>& patterns, const std::string& path) {
  std::string last = LastComponent(path);
  for (const std::string& p : patterns) {
    if (fnmatch(p.c_str(), path.c_str(), 0) == 0) return true;
    if (p.find('/') == std::string::npos && fnmatch(p.c_str(), last.c_str(), 0) == 0) return true;
  }
  return false;
}

bool Selection::Selected(const std::string& path, bool isDirectory) const {
  if (Matches(exclude_, path)) return false;
  return isDirectory || include_.empty() || Matches(include_, path);
}

void Selection::DropEmptyDirectories(std::vector<PlannedEntry>& entries) const {
  if (include_.empty()) return;
  // Every folder that holds a packed file, at any depth.
  std::set<std::string> holding;
  for (const PlannedEntry& e : entries) {
    if (e.isDirectory) continue;
    for (std::string folder = FolderOf(e.shownName); !folder.empty(); folder = FolderOf(folder.substr(0, folder.size() - 1)))
      holding.insert(folder);
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const PlannedEntry& e) {
                                 if (!e.isDirectory || holding.count(e.shownName)) return false;
                                 return !Matches(include_, e.shownName.substr(0, e.shownName.size() - 1));
                               }),
                entries.end());
}

namespace {

// What the stub opens: files whose name ends in ".html", case not counting.
constexpr const char* PageExtension = ".html";

bool IsPage(const PlannedEntry& e) { return !e.isDirectory && !e.refused && EndsWithNoCase(e.shownName, PageExtension); }

// The folder LastExtractDir names once the stub has extracted e, as a list
// key with its trailing "/" ("" for the top): a directory entry's own path,
// a file's folder.
std::string ExtractFolder(const PlannedEntry& e) {
  std::string key = ListKey(e.shownName);
  return e.isDirectory ? key : FolderOf(key);
}

// The page that folder (a list key) lists first, or null.
const PlannedEntry* FirstPageIn(const std::vector<PlannedEntry>& entries, const std::string& folder) {
  const PlannedEntry* first = nullptr;
  for (const PlannedEntry& e : entries)
    if (IsPage(e) && FolderOf(ListKey(e.shownName)) == folder && (!first || DirectoryOrderLess(e.shownName, first->shownName)))
      first = &e;
  return first;
}

const PlannedEntry* LastExtracted(const std::vector<PlannedEntry>& entries) {
  for (auto e = entries.rbegin(); e != entries.rend(); ++e)
    if (!e->refused) return &*e;
  return nullptr;
}

// Stores entries[at] last, the others keeping their order.
void StoreLast(std::vector<PlannedEntry>& entries, size_t at) {
  std::rotate(entries.begin() + long(at), entries.begin() + long(at) + 1, entries.end());
}

// "a.html, docs/b.html and 3 more" of the pages among entries.
std::string SomePages(const std::vector<PlannedEntry>& entries) {
  constexpr size_t Shown = 3;
  std::vector<std::string> pages;
  for (const PlannedEntry& e : entries)
    if (IsPage(e)) pages.push_back(e.shownName);
  std::string list;
  for (size_t i = 0; i < pages.size() && i < Shown; ++i) list += (i ? ", " : "") + pages[i];
  if (pages.size() > Shown) list += " and " + std::to_string(pages.size() - Shown) + " more";
  return list;
}

}  // namespace

std::optional<std::string> BrowserPage(const std::vector<PlannedEntry>& entries) {
  const PlannedEntry* last = LastExtracted(entries);
  const PlannedEntry* page = last ? FirstPageIn(entries, ExtractFolder(*last)) : nullptr;
  if (!page) return std::nullopt;
  std::string path = page->shownName;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

bool OrderToOpen(std::vector<PlannedEntry>& entries, const std::string& page, std::string& error) {
  const std::string key = ListKey(page);
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const PlannedEntry& e) { return !e.refused && ListKey(e.shownName) == key; });
  if (found == entries.end() || found->isDirectory) {
    std::string pages = SomePages(entries);
    error = found == entries.end() ? "no such file among the entries" : "a folder, not a page";
    error += pages.empty() ? " (none of them is a *.html file)" : " (the pages are " + pages + ")";
    return false;
  }
  if (!IsPage(*found)) {
    error = "not a *.html file, and the program opens only those";
    return false;
  }
  const PlannedEntry* first = FirstPageIn(entries, FolderOf(key));
  if (first != &*found) {
    error = first->shownName + " comes before it in its folder's order, and the program opens the first page of the folder; "
            "rename or leave out one of them";
    return false;
  }
  const PlannedEntry* last = LastExtracted(entries);
  if (FirstPageIn(entries, ExtractFolder(*last)) != &*found) StoreLast(entries, size_t(found - entries.begin()));
  return true;
}

bool OrderToOpenNone(std::vector<PlannedEntry>& entries, std::string& error) {
  if (!BrowserPage(entries)) return true;
  std::set<std::string> withPages;
  for (const PlannedEntry& e : entries)
    if (IsPage(e)) withPages.insert(FolderOf(ListKey(e.shownName)));
  for (size_t i = entries.size(); i-- > 0;) {
    if (entries[i].refused || withPages.count(ExtractFolder(entries[i]))) continue;
    StoreLast(entries, i);
    return true;
  }
  // A folder without a page of its own that only the paths imply.
  std::string implied;
  for (const PlannedEntry& e : entries)
    for (std::string folder = FolderOf(e.shownName); !folder.empty() && implied.empty();
         folder = FolderOf(folder.substr(0, folder.size() - 1)))
      if (!withPages.count(ListKey(folder))) implied = folder;
  error = "every entry lies in a folder that holds a page (" + SomePages(entries) +
          "), so the program opens one whatever comes last";
  if (!implied.empty())
    error += "; the folder " + implied + " holds none, but has no entry of its own (--no-dir-entries leaves such entries out)";
  return false;
}

std::string HumanSize(uint64_t bytes) {
  static const char* const Units[] = {"KiB", "MiB", "GiB"};
  constexpr double Step = 1024.0;
  if (bytes < uint64_t(Step)) return std::to_string(bytes) + " B";
  double value = double(bytes) / Step;
  size_t unit = 0;
  while (value >= Step && unit + 1 < sizeof Units / sizeof *Units) {
    value /= Step;
    ++unit;
  }
  char text[32];
  snprintf(text, sizeof text, "%.1f %s", value, Units[unit]);
  return text;
}

std::string CountOf(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }
