// Program entry: opens the program's own file as the archive (CRC table and
// configuration block with it), runs the main dialog, and then closes the
// archive and runs the browser launch. The program takes no command-line
// arguments.
#include <windows.h>

#include "app.h"
#include "archive.h"
#include "Srch.h"
#include "state.h"
#include "ui.h"

HINSTANCE ModuleInstance;

// The launch itself lives with the search in Srch, over the platform seam,
// so that its decision and texts are checked on the host as well.
void LaunchBrowser() { ShowDocumentInBrowser(LastExtractDir); }

// Windows looks for a DLL that is not one of its known DLLs in the program's
// own folder first. A self-extractor runs from a download folder, where a
// web page can leave a uxtheme.dll or version.dll beside it, and that DLL
// would run with the user's rights (an administrator's, once elevated).
// So before anything else loads, the search is cut down to the system
// directory with SetDefaultDllDirectories (Windows 8 on, and Vista and 7
// with KB2533623). Older systems have no way to take the program's folder
// out; SetDllDirectoryA("") there at least takes the current directory out.
// Both are found by name, so the program still starts where neither exists.
static void RestrictDllSearch() {
  typedef void (*AnyProc)();  // what GCC lets a FARPROC be cast to, and on to the real type
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
  auto setDefault = reinterpret_cast<SetDefaultDirectories>(
      reinterpret_cast<AnyProc>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  using SetDirectory = BOOL(WINAPI*)(LPCSTR);
  auto setDirectory =
      reinterpret_cast<SetDirectory>(reinterpret_cast<AnyProc>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDirectory) setDirectory("");
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  RestrictDllSearch();
  ModuleInstance = instance;
  char ownPath[261];
  DWORD length = GetModuleFileNameA(nullptr, ownPath, sizeof ownPath);
  ownPath[length < sizeof ownPath ? length : sizeof ownPath - 1] = 0;

  Platform::File archive = Platform::OpenForReading(ownPath);
  if (archive == Platform::InvalidFile) {
    MessageBoxA(nullptr, ownPath, "Cannot open file ..", MB_OK);
    return 0;
  }
  if (!OpenArchive(archive, true)) return 0;
  RunDialog(instance, "MainDialog", nullptr, MainDialogProc);
  if (!CloseArchive()) MessageBoxA(nullptr, "Cannot close the file", "Error", MB_OK);
  LaunchBrowser();
  return 0;
}
