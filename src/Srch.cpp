// Depth-first file search, and the browser launch that uses it (see Srch.h).
//
// The walk never changes a file. It does not enter directory links (reparse
// points: junctions and symbolic links), because a link back into its own
// parent would make it endless, and it does not descend where a path grows
// beyond what FindFirstFileA takes, so its depth is bounded as well. A
// directory that cannot be listed counts as empty. One search looks into at
// most MaxSearchedDirectories directories (two listings each), more than
// any real Program Files tree holds, and then gives up.
//
// The browser is looked for only in the Program Files folders that the
// shell reports, which only administrators may write. Anywhere else, and on
// the drive root above all, any local user could put an "iexplore.exe" that
// the walk would find first and that would then run with the installer's
// rights. For the same reason the page shown must be one that this run
// wrote, not one that somebody left in the extraction directory.
#include "Srch.h"

#include <string.h>

#include "handles.h"
#include "platform.h"
#include "state.h"

namespace {

// MAX_PATH is 260 bytes with the NUL: the longest text FindFirstFileA takes.
constexpr size_t MaxSearchText = 259;

// Browsers looked for, in this order, each by its exact file name.
const char* const Browsers[] = {"netscape.exe", "iexplore.exe"};
// The folders they are looked for in, in this order. A 32-bit process on
// 64-bit Windows gets the x86 folder for both, so the second is searched
// only where it differs from the first.
const int BrowserFolders[] = {Platform::FolderProgramFiles, Platform::FolderProgramFilesX86};
constexpr size_t BrowserFolderCount = sizeof BrowserFolders / sizeof BrowserFolders[0];
// What "*.html" matches at the end of a name: the pages the launch shows.
const char PageExtension[] = ".html";
const char PagePattern[] = "*.html";

// Directories the running search may still look into.
int DirectoriesLeft;

// One character of a name as a number: a single byte with its ASCII letter
// in upper case; a double-byte character by both its bytes, since its trail
// byte may be an ASCII letter ("\x83\x41" and "\x83\x61" are two katakana
// in code page 932).
uint32_t NameCharacter(const char* text) {
  uint32_t c = static_cast<unsigned char>(text[0]);
  if (Platform::CharLength(text) == 2) return c << 8 | static_cast<unsigned char>(text[1]);
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// a less b, equal or greater (-1, 0, 1), character by character, with the
// ASCII letters of single-byte characters in upper case, as Win32 compares
// names.
int CompareNames(const char* a, const char* b) {
  for (;; a = NextChar(a), b = NextChar(b)) {
    uint32_t x = NameCharacter(a), y = NameCharacter(b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

bool IsPageName(const String& name) {
  size_t n = name.Length(), k = sizeof PageExtension - 1;
  return n >= k && CompareNames(name.Text() + n - k, PageExtension) == 0;
}

bool IsFile(const Platform::FindData& found) {
  return !(found.attributes & (Platform::AttrDirectory | Platform::AttrVolumeLabel));
}

// A subdirectory the walk enters: a plain, visible directory whose name has
// no "." at all (which also rules out "." and "..").
bool IsWalkedDirectory(const Platform::FindData& found) {
  const uint32_t skipped = Platform::AttrHidden | Platform::AttrSystem | Platform::AttrVolumeLabel |
                           Platform::AttrReparsePoint;
  if (found.attributes & skipped) return false;
  if (!(found.attributes & Platform::AttrDirectory)) return false;
  return strchr(found.name, '.') == nullptr;
}

// directory, one "\" and name; a directory that already ends in "\" (a
// drive root) keeps its single one.
String JoinPath(const String& directory, const char* name) {
  String path = directory.Copy();
  if (!EndsWithBackslash(path.Text(), path.Length())) path.Append('\\');
  path.Append(name);
  return path;
}

// "<prefix><directory>\<document>." for the two messages of the launch.
void ShowViewHint(const char* prefix, const String& document) {
  String text(prefix);
  text.Append(document).Append('.');
  Platform::ShowMessage(text.Text(), "Error", Platform::BoxOk);
}

}  // namespace

String SearchFile(const char* fileName, const char* startDirectory, int maxDirectories) {
  FoundPath = String();
  DirectoriesLeft = maxDirectories;
  SearchDirectory(fileName, String(startDirectory));
  return FoundPath.Copy();
}

void SearchDirectory(const char* fileName, const String& directory) {
  if (!FoundPath.Empty() || DirectoriesLeft <= 0) return;
  --DirectoriesLeft;

  Platform::FindData found;
  String target = JoinPath(directory, fileName);
  if (!target.Failed() && target.Length() <= MaxSearchText) {
    SearchGuard lookup(Platform::FindFirst(target.Text(), &found));
    bool more = lookup.Valid();
    while (more) {
      if (IsFile(found)) {
        FoundPath = JoinPath(directory, found.name);
        if (FoundPath.Failed()) FoundPath = String();
        return;
      }
      more = Platform::FindNext(lookup.Get(), &found);
    }
  }

  String pattern = JoinPath(directory, "*.*");
  if (pattern.Failed() || pattern.Length() > MaxSearchText) return;
  SearchGuard listing(Platform::FindFirst(pattern.Text(), &found));
  if (!listing.Valid()) return;
  do {
    if (!IsWalkedDirectory(found)) continue;
    String subdirectory = JoinPath(directory, found.name);
    if (subdirectory.Failed()) continue;
    SearchDirectory(fileName, subdirectory);
    if (!FoundPath.Empty()) return;
  } while (Platform::FindNext(listing.Get(), &found));
}

void NoteExtractedFile(const String& path) {
  // Each path goes in with its NUL. Without memory the list fails as a
  // whole and shows no page at all, never one this run did not verify.
  if (IsPageName(NamePart(path))) ExtractedPages.Append(path.Text(), path.Length() + 1);
}

namespace {

// Moves offsets[root] down the heap offsets[0, end) of page paths in text,
// largest first by CompareNames, until the heap is in order again.
void SiftDown(const char* text, uint32_t* offsets, size_t root, size_t end) {
  for (size_t child; (child = 2 * root + 1) < end; root = child) {
    if (child + 1 < end && CompareNames(text + offsets[child], text + offsets[child + 1]) < 0) ++child;
    if (CompareNames(text + offsets[root], text + offsets[child]) >= 0) return;
    uint32_t moved = offsets[root];
    offsets[root] = offsets[child];
    offsets[child] = moved;
  }
}

}  // namespace

String FindBrowserDocument(const String& directory) {
  if (directory.Empty() || ExtractedPages.Empty()) return String();
  String pattern = JoinPath(directory, PagePattern);
  // The pages' offsets, sorted by CompareNames (heap sort: no order of the
  // pages makes it quadratic), so that each listed file is found among them
  // by a binary search; comparing every listed file with every page would
  // let an archive of many pages, some of them failing, stall the launch.
  // Every path ends in ".html" and its NUL, which bounds their number.
  const char* text = ExtractedPages.Text();
  HeapBlock block((ExtractedPages.Length() / sizeof PageExtension + 1) * sizeof(uint32_t));
  uint32_t* offsets = reinterpret_cast<uint32_t*>(block.Get());
  if (pattern.Failed() || !offsets) return String();
  size_t count = 0;
  for (size_t at = 0; at < ExtractedPages.Length(); at += strlen(text + at) + 1) offsets[count++] = uint32_t(at);
  for (size_t i = count / 2; i-- > 0;) SiftDown(text, offsets, i, count);
  for (size_t end = count; --end > 0;) {
    uint32_t largest = offsets[0];
    offsets[0] = offsets[end];
    offsets[end] = largest;
    SiftDown(text, offsets, 0, end);
  }

  Platform::FindData found;
  SearchGuard search(Platform::FindFirst(pattern.Text(), &found));
  bool more = search.Valid();
  while (more) {
    // A binary search for the listed file among the pages.
    String path = JoinPath(directory, found.name);
    size_t low = 0, high = IsFile(found) && !path.Failed() ? count : 0;
    while (low < high) {
      size_t middle = (low + high) / 2;
      int order = CompareNames(text + offsets[middle], path.Text());
      if (order == 0) return String(found.name);
      if (order < 0) low = middle + 1;
      else high = middle;
    }
    more = Platform::FindNext(search.Get(), &found);
  }
  return String();
}

void ShowDocumentInBrowser(const String& directory) {
  String name = FindBrowserDocument(directory);
  if (name.Empty()) return;
  String document = JoinPath(directory, name.Text());
  if (document.Failed()) return;

  char folders[BrowserFolderCount][Platform::FolderPathCapacity];
  size_t folderCount = 0;
  for (int folder : BrowserFolders) {
    if (!Platform::GetShellFolder(folder, folders[folderCount])) continue;
    bool known = false;
    for (size_t k = 0; k < folderCount; ++k) known = known || CompareNames(folders[k], folders[folderCount]) == 0;
    if (!known) ++folderCount;
  }

  Platform::SetCurrentDirectory(directory.Text());
  BrowserPath = String();
  for (const char* browser : Browsers) {
    for (size_t k = 0; k < folderCount && BrowserPath.Empty(); ++k) BrowserPath = SearchFile(browser, folders[k]);
    if (!BrowserPath.Empty()) break;
  }
  if (BrowserPath.Empty()) {
    ShowViewHint("No browser found. Launch browser and view ", document);
    return;
  }

  String commandLine("\"");
  commandLine.Append(BrowserPath).Append("\" \"").Append(document).Append('"');
  if (commandLine.Failed() || Platform::RunProgram(commandLine.Text()) < 32)
    ShowViewHint("Browser launch failed. Manually launch browser and view ", document);
}
