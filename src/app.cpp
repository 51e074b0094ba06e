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

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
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
