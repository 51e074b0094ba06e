// Drives a self-extractor to one of its dialogs so that scripts/screenshots.sh
// can photograph the screen, then ends it. Runs under Wine; not part of the
// stub, so it may use the whole C library.
//
// usage: winshots EXE DIR STEP MARKERS
//   EXE      the self-extractor to start
//   DIR      the directory to put into the main dialog's "Extract to" field
//   STEP     main | dlgsel | dlgnew | fileexist | passwd
//   MARKERS  a directory: "ready" is created there once the dialog is up;
//            the helper then waits for "done" and ends the self-extractor.
//
// Buttons are pressed by posting BM_CLICK, never sending it: a button that
// opens a modal dialog would otherwise keep this program waiting inside it.
// Every wait is bounded; on a timeout the helper exits with code 2.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "../../src/resource.h"

namespace {

DWORD ChildId;
HANDLE Child;

struct Search {
  const char* caption;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  Search* search = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char caption[256];
  if (process == ChildId && IsWindowVisible(window) && GetWindowTextA(window, caption, sizeof caption) &&
      strcmp(caption, search->caption) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// A visible top-level window of the child with exactly this caption.
HWND WaitWindow(const char* caption) {
  for (int tries = 0; tries < 1000; ++tries) {
    Search search = {caption, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(20);
  }
  fprintf(stderr, "winshots: no window \"%s\"\n", caption);
  TerminateProcess(Child, 1);
  ExitProcess(2);
}

void Click(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// WM_SETTEXT, repeated until the control reads back the text: a dialog
// still busy opening may not take it the first time.
void SetText(HWND dialog, int id, const char* text) {
  HWND control = GetDlgItem(dialog, id);
  char now[MAX_PATH];
  for (int tries = 0; tries < 100; ++tries) {
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    SendMessageA(control, WM_GETTEXT, sizeof now, reinterpret_cast<LPARAM>(now));
    if (strcmp(now, text) == 0) return;
    Sleep(20);
  }
  fprintf(stderr, "winshots: control %d does not take its text\n", id);
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: winshots EXE DIR STEP MARKERS\n");
    return 1;
  }
  const char* step = argv[3];
  char ready[MAX_PATH], done[MAX_PATH];
  snprintf(ready, sizeof ready, "%s\\ready", argv[4]);
  snprintf(done, sizeof done, "%s\\done", argv[4]);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(argv[1], nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    fprintf(stderr, "winshots: cannot start %s\n", argv[1]);
    return 2;
  }
  Child = process.hProcess;
  ChildId = process.dwProcessId;

  HWND main = WaitWindow("Tarvex SFX32");
  SetText(main, IDC_MAIN_DIRECTORY, argv[2]);
  if (strcmp(step, "dlgsel") == 0 || strcmp(step, "dlgnew") == 0) {
    Click(main, IDC_MAIN_BROWSE);
    HWND select = WaitWindow("Select extract directory");
    if (strcmp(step, "dlgnew") == 0) {
      Click(select, IDC_DLGSEL_NEW);
      HWND create = WaitWindow("Create subdirectory");
      SetText(create, IDC_DLGNEW_NAME, "Docs\\Manual");
    }
  } else if (strcmp(step, "fileexist") == 0) {
    Click(main, IDC_MAIN_START);
    WaitWindow("Confirm overwrite of...");
  } else if (strcmp(step, "passwd") == 0) {
    Click(main, IDC_MAIN_START);
    WaitWindow("Enter password...");
  }
  Sleep(700);  // let the dialog finish painting before the picture is taken

  HANDLE marker = CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(marker);
  for (int tries = 0; tries < 3000 && !Exists(done); ++tries) Sleep(20);
  TerminateProcess(Child, 0);
  WaitForSingleObject(Child, 5000);
  return 0;
}
