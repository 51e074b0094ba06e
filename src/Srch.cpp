// Depth-first file search, and the browser launch that uses it (see Srch.h).
//
// The walk never changes a file. It does not enter directory links (reparse
// points: junctions and symbolic links), because a link back into its own
// parent would make it endless, and it does not descend where a path grows
// beyond what FindFirstFileA takes, so its depth is bounded as well. A
// directory that cannot be listed counts as empty.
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
const char BrowserSearchRoot[] = "c:\\";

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

String SearchFile(const char* fileName, const char* startDirectory) {
  FoundPath = String();
  SearchDirectory(fileName, String(startDirectory));
  return FoundPath.Copy();
}

void SearchDirectory(const char* fileName, const String& directory) {
  if (!FoundPath.Empty()) return;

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

String FindBrowserDocument(const String& directory) {
  if (directory.Empty()) return String();
  String pattern = JoinPath(directory, "*.html");
  if (pattern.Failed()) return String();
  Platform::FindData found;
  SearchGuard search(Platform::FindFirst(pattern.Text(), &found));
  bool more = search.Valid();
  while (more) {
    if (IsFile(found)) return String(found.name);
    more = Platform::FindNext(search.Get(), &found);
  }
  return String();
}

void ShowDocumentInBrowser(const String& directory) {
  String name = FindBrowserDocument(directory);
  if (name.Empty()) return;
  String document = JoinPath(directory, name.Text());
  if (document.Failed()) return;

  Platform::SetCurrentDirectory(directory.Text());
  BrowserPath = String();
  for (const char* browser : Browsers) {
    BrowserPath = SearchFile(browser, BrowserSearchRoot);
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
