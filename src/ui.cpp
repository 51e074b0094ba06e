// The stub's dialogs: the main dialog, the overwrite and password prompts of
// the extraction pass, the directory selection dialog with its owner-drawn
// list of drives and directories, and the new-subdirectory dialog; plus the
// two window helpers every dialog uses (centring, running a template).
//
// Everything runs on the one user-interface thread. The dialogs talk to the
// archive code only through RunArchivePass and the shared variables of
// state.h. comctl32 and mpr are not imported: the one function needed from
// each is looked up at run time in the copy in the system directory, so a
// DLL of the same name lying next to the archive is never loaded.
#include <windows.h>
#include <shellapi.h>
#include <string.h>

#include "archive.h"
#include "config.h"
#include "handles.h"
#include "misc.h"
#include "resource.h"
#include "state.h"
#include "ui.h"

namespace {

// Longest extraction directory used, not counting one trailing backslash:
// ExtractDir must keep room for the backslash (and NUL) that the command
// builder appends in place. Longer directories are refused, never cut.
constexpr uint16_t MaxDirLength = sizeof ExtractDir - 2;

// Set while an extraction or listing pass runs. The pass dispatches one
// message per entry and opens prompts without an owner, so the main dialog
// stays enabled; commands that would start a second pass, end the dialog or
// change ExtractDir are ignored until the flag clears.
bool PassRunning;

// The comctl32 and mpr entry points, resolved on first use.
typedef BOOL(WINAPI* ImageListDrawProc)(void* list, int index, HDC dc, int x, int y, UINT style);
typedef DWORD(WINAPI* ConnectionDialogProc)(HWND owner, DWORD type);

constexpr UINT DrawTransparent = 0x0001;  // ILD_TRANSPARENT
constexpr DWORD DiskResource = 0x0001;    // RESOURCETYPE_DISK

typedef void (*AnyProc)();

// GetProcAddress from a DLL loaded by its full path in the system directory,
// as a generic function pointer (which GCC lets us cast to the real type).
// Null when the directory, the DLL or the function cannot be had.
AnyProc SystemProc(const char* dllName, const char* procName) {
  char path[MAX_PATH + 16];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  CopyText(path + length, dllName, sizeof path - length);
  HMODULE module = LoadLibraryA(path);
  return module ? reinterpret_cast<AnyProc>(GetProcAddress(module, procName)) : nullptr;
}

ImageListDrawProc ImageListDraw() {
  static ImageListDrawProc proc;
  static bool tried;
  if (!tried) {
    tried = true;
    proc = reinterpret_cast<ImageListDrawProc>(SystemProc("\\comctl32.dll", "ImageList_Draw"));
  }
  return proc;
}

// ---- main dialog ------------------------------------------------------------

// The current directory into buffer (256 bytes); false, with an empty
// buffer, when it is longer than an extraction directory may be.
bool CurrentDirectoryInto(char* buffer) {
  DWORD length = GetCurrentDirectoryA(256, buffer);
  if (length == 0 || length > MaxDirLength) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

// Reads control 101 into ExtractDir (at most 255 characters). False when the
// field holds more than ExtractDir can use; ExtractDir then holds a cut copy
// that must not be extracted into.
bool ReadExtractDir(HWND dialog) {
  GetDlgItemTextA(dialog, IDC_MAIN_DIRECTORY, ExtractDir, sizeof ExtractDir);
  return GetWindowTextLengthA(GetDlgItem(dialog, IDC_MAIN_DIRECTORY)) < static_cast<int>(sizeof ExtractDir);
}

// "run "<program name> <parameters name>" after extraction", from the two
// command parts as they stand now.
void SetRunLabel(HWND dialog) {
  String program = BuildCommandPart(1);
  String parameters = BuildCommandPart(2);
  String label("run \"");
  label.Append(NamePart(program)).Append(' ').Append(NamePart(parameters)).Append("\" after extraction");
  SetDlgItemTextA(dialog, IDC_MAIN_RUNCOMMAND, label.Text());
}

// Runs one pass with the re-entry guard up.
void GuardedPass(HWND dialog, int listId, bool listOnly) {
  PassRunning = true;
  RunArchivePass(dialog, listId, listOnly);
  PassRunning = false;
}

BOOL InitMainDialog(HWND dialog) {
  SetClassLongA(dialog, GCL_HICON, reinterpret_cast<LONG>(LoadIconA(ModuleInstance, "MnIcon")));
  SetFocus(GetDlgItem(dialog, IDC_MAIN_DIRECTORY));

  // A configured directory too long for ExtractDir is shown whole, so that
  // Start refuses it instead of extracting into a cut path.
  const char* shown = ExtractDir;
  if (!HasDefaultDir) {
    CurrentDirectoryInto(ExtractDir);
  } else if (TextLength(DefaultDirText) <= MaxDirLength) {
    CopyText(ExtractDir, DefaultDirText, sizeof ExtractDir);
  } else {
    ExtractDir[0] = 0;
    shown = DefaultDirText;
  }

  HWND runBox = GetDlgItem(dialog, IDC_MAIN_RUNCOMMAND);
  if (HasCommand) {
    SetRunLabel(dialog);
    SendMessageA(runBox, BM_SETCHECK, BST_CHECKED, 0);
    if (!AllowRunChoice) ShowWindow(runBox, SW_HIDE);
  } else {
    ShowWindow(runBox, SW_HIDE);
  }

  SetDlgItemTextA(dialog, IDC_MAIN_DIRECTORY, shown);
  SendDlgItemMessageA(dialog, IDC_MAIN_DIRECTORY, EM_SETSEL, 0, 32767);

  SendDlgItemMessageA(dialog, DefaultOverwriteButton, BM_SETCHECK, BST_CHECKED, 0);
  OverwriteMode = static_cast<uint8_t>(DefaultOverwriteButton - IDC_MAIN_OVERWRITE);
  if (HideOverwriteChoice) {
    static const int Group[] = {IDC_MAIN_OVERWRITE, IDC_MAIN_KEEP, IDC_MAIN_CONFIRM, IDC_MAIN_EXISTINGGROUP};
    for (int id : Group) DestroyWindow(GetDlgItem(dialog, id));
  }
  if (HasCaption) SetWindowTextA(dialog, CaptionText);
  CenterOnScreen(dialog);

  GuardedPass(dialog, IDC_MAIN_WORKLIST, true);
  if (AllowFileChoice) {
    ShowWindow(GetDlgItem(dialog, IDC_MAIN_SHOWLIST), SW_HIDE);
  } else {
    ShowWindow(GetDlgItem(dialog, IDC_MAIN_WORKLIST), SW_HIDE);
    GuardedPass(dialog, IDC_MAIN_SHOWLIST, true);
  }
  SendDlgItemMessageA(dialog, IDC_MAIN_WORKLIST, LB_SETSEL, TRUE, -1);
  MainWindow = dialog;
  return FALSE;
}

void OnStart(HWND dialog) {
  if (!AllowFileChoice) {
    SendDlgItemMessageA(dialog, IDC_MAIN_WORKLIST, LB_SETSEL, TRUE, -1);
    ShowWindow(GetDlgItem(dialog, IDC_MAIN_SHOWLIST), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_MAIN_WORKLIST), SW_SHOW);
  }
  bool fits = ReadExtractDir(dialog);
  RemoveBackslash(ExtractDir);
  if (ExtractDir[0] == 0 && fits) {
    fits = CurrentDirectoryInto(ExtractDir);
    if (fits) SetDlgItemTextA(dialog, IDC_MAIN_DIRECTORY, ExtractDir);
  }
  if (!fits || TextLength(ExtractDir) > MaxDirLength) {
    MessageBoxA(nullptr, "The extraction directory is longer than 254 characters.", "Error in directory ..", MB_OK);
    return;
  }
  GuardedPass(dialog, IDC_MAIN_WORKLIST, false);
  if (!AllExtracted) return;
  RunCommand(static_cast<int>(SendDlgItemMessageA(dialog, IDC_MAIN_RUNCOMMAND, BM_GETCHECK, 0, 0)));
  EndDialog(dialog, IDOK);
}

void OnClose(HWND dialog) {
  if (ReadExtractDir(dialog) && PathExists(ExtractDir)) SetCurrentDirectoryA(ExtractDir);
  EndDialog(dialog, IDCANCEL);
}

void OnBrowse(HWND dialog) {
  ReadExtractDir(dialog);
  CopyText(SelDir, ExtractDir, sizeof ExtractDir);
  if (RunDialog(ModuleInstance, "DLGSEL", dialog, SelectDirProc) != IDOK) return;
  // The field gets SelDir whole; Start re-reads it and refuses what is too long.
  CopyText(ExtractDir, SelDir, sizeof ExtractDir);
  SetDlgItemTextA(dialog, IDC_MAIN_DIRECTORY, SelDir);
}

// ---- directory selection -----------------------------------------------------

// Rewrites a path of the form X:\dir\... in place with each component as the
// file system spells it (long names, real case). Other forms (UNC paths) and
// results that would not fit in 256 bytes are left as they are.
void RestoreCase(char* text) {
  uint16_t length = TextLength(text);
  if (length < 4) return;
  if (text[1] != ':' || text[2] != '\\') return;
  AddBackslash(text);
  String result(text, 3);
  size_t start = 3;
  for (size_t i = 3; text[i]; i = size_t(NextChar(text + i) - text)) {
    if (text[i] != '\\') continue;
    Platform::FindData found;
    text[i] = 0;
    SearchGuard search(Platform::FindFirst(text, &found));
    text[i] = '\\';
    if (search.Valid()) {
      result.Append(found.name);
    } else {
      result.Append(text + start, i - start);
    }
    result.Append('\\');
    start = i + 1;
  }
  if (result.Failed() || result.Length() > 255) return;
  CopyText(text, result.Text(), 256);
}

// Lists SelDir into 2003 (which also makes it the current directory), reads
// the listed path back into SelDir with its real case, and puts the parent
// entry first.
void RefreshListing(HWND dialog) {
  DlgDirListA(dialog, SelDir, IDC_DLGSEL_LIST, IDC_DLGSEL_PATH, DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY);
  SendDlgItemMessageA(dialog, IDC_DLGSEL_PATH, WM_GETTEXT, 260, reinterpret_cast<LPARAM>(SelDir));
  RestoreCase(SelDir);
  SendDlgItemMessageA(dialog, IDC_DLGSEL_PATH, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(SelDir));
  HWND list = GetDlgItem(dialog, IDC_DLGSEL_LIST);
  LRESULT parent = SendMessageA(list, LB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>("[..]"));
  if (parent != LB_ERR) {
    SendMessageA(list, LB_DELETESTRING, parent, 0);
    SendMessageA(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("[..]"));
  }
  SetFocus(list);
  SendMessageA(list, LB_SETCURSEL, 0, 0);
}

// The shell's small-icon index and display name of a path; remembers the
// system image list. False when the shell knows nothing of the path.
bool ShellItemInfo(const char* path, int* icon, char* name, size_t nameSize) {
  SHFILEINFOA info;
  DWORD_PTR list = SHGetFileInfoA(path, 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_DISPLAYNAME | SHGFI_SMALLICON);
  if (!list) return false;
  SystemImageList = reinterpret_cast<void*>(list);
  *icon = info.iIcon;
  CopyText(name, info.szDisplayName, nameSize);
  return true;
}

// Draws one row of 2003: "[..]" the parent, "[-x-]" drive x, "[name]" a
// subdirectory (indented), each with its shell icon and display name. A row
// the shell cannot describe shows its listed text without an icon.
void DrawDirItem(const DRAWITEMSTRUCT* item) {
  if (item->CtlID != IDC_DLGSEL_LIST || item->itemID == static_cast<UINT>(-1)) return;
  bool focused = (item->itemState & ODS_FOCUS) != 0;
  SetTextColor(item->hDC, GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkColor(item->hDC, GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  FillRect(item->hDC, &item->rcItem, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>((focused ? COLOR_HIGHLIGHT : COLOR_WINDOW) + 1)));

  // A listed name has at most 255 characters plus its brackets; anything
  // longer is not fetched, so the buffer cannot overflow.
  char text[MAX_PATH + 4];
  LRESULT length = SendMessageA(item->hwndItem, LB_GETTEXTLEN, item->itemID, 0);
  if (length < 2 || length >= static_cast<LRESULT>(sizeof text)) return;
  SendMessageA(item->hwndItem, LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
  text[length - 1] = 0;
  char* inner = text + 1;
  length -= 2;

  int icon = 3;
  int indent = 0;
  bool haveIcon = true;
  if (length == 3 && inner[0] == '-' && inner[2] == '-') {
    inner[0] = inner[1];
    inner[1] = ':';
    inner[2] = '\\';
    haveIcon = ShellItemInfo(inner, &icon, inner, 256);
  } else if (!TextEquals(inner, "..")) {
    indent = SmallIconHeight / 2;
    haveIcon = ShellItemInfo(inner, &icon, inner, 256);
  }
  ImageListDrawProc draw = ImageListDraw();
  if (haveIcon && draw && SystemImageList)
    draw(SystemImageList, icon, item->hDC, item->rcItem.left + indent + 3, item->rcItem.top + 1, DrawTransparent);
  TextOutA(item->hDC, item->rcItem.left + SmallIconHeight + indent + 8, item->rcItem.top + 2, inner, TextLength(inner));
}

BOOL InitSelectDir(HWND dialog) {
  AddBackslash(SelDir);
  if (!PathExists(SelDir) && GetCurrentDirectoryA(256, SelDir) >= 256) SelDir[0] = 0;
  SmallIconHeight = GetSystemMetrics(SM_CYSMICON);
  SendDlgItemMessageA(dialog, IDC_DLGSEL_LIST, LB_SETITEMHEIGHT, 0, SmallIconHeight + 2);
  CenterOnScreen(dialog);
  // The parent row takes icon 3 of the system list without a query of its
  // own, so fetch the list before any row is drawn.
  int icon;
  char name[MAX_PATH];
  ShellItemInfo(SelDir[0] ? SelDir : "c:\\", &icon, name, sizeof name);
  RefreshListing(dialog);
  return FALSE;
}

void OnDirListCommand(HWND dialog, WPARAM wParam) {
  switch (HIWORD(wParam)) {
    case LBN_DBLCLK:
      DlgDirSelectExA(dialog, SelDir, 256, IDC_DLGSEL_LIST);
      AddBackslash(SelDir);
      RefreshListing(dialog);
      break;
    case LBN_SETFOCUS:
    case LBN_KILLFOCUS:
      InvalidateRect(GetDlgItem(dialog, IDC_DLGSEL_LIST), nullptr, TRUE);
      break;
  }
}

// ---- new subdirectory --------------------------------------------------------

// Creates name (and any missing directories along it) below directory, which
// ends in "\" and is the current directory, and enters it. False for a name
// with a drive, a name of backslashes only, or a failed creation.
const char* WithoutLeadingBackslashes(const char* name) {
  while (*name == '\\') ++name;
  return name;
}

bool CreateSubdirectory(const char* directory, const char* name) {
  if (strchr(name, ':')) return false;
  const char* relative = WithoutLeadingBackslashes(name);
  if (*relative == 0) return false;

  String full(directory);
  full.Append(relative);
  if (full.Failed() || !CreateDirectoryPath(full)) return false;

  char probe[MAX_PATH + 2];
  CopyText(probe, relative, sizeof probe - 1);
  AddBackslash(probe);
  if (!PathExists(probe)) return false;
  SetCurrentDirectoryA(relative);
  return true;
}

void OnNewDirOk(HWND dialog) {
  char name[261];
  GetDlgItemTextA(dialog, IDC_DLGNEW_NAME, name, 260);
  if (name[0] == 0) return;
  if (!CreateSubdirectory(SelDir, name)) {
    MessageBoxA(dialog, "Couldn't create directory", "Error", MB_OK | MB_ICONERROR);
    return;
  }
  // The name goes in without its leading backslashes, as it was created.
  const char* relative = WithoutLeadingBackslashes(name);
  uint16_t used = TextLength(SelDir);
  if (used + TextLength(relative) + 1 < 256) CopyText(SelDir + used, relative, sizeof SelDir - used);
  EndDialog(dialog, IDOK);
}

}  // namespace

// ---- window helpers ------------------------------------------------------------

void CenterOnScreen(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  int x = (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

INT_PTR RunDialog(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC procedure, LPARAM init) {
  return DialogBoxParamA(instance, templateName, parent, procedure, init);
}

// ---- dialog procedures -----------------------------------------------------------

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return InitMainDialog(dialog);
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      if (!PassRunning) OnStart(dialog);
      return FALSE;
    case IDCANCEL:
      if (PassRunning) return FALSE;
      OnClose(dialog);
      return TRUE;
    case IDC_MAIN_OVERWRITE:
    case IDC_MAIN_KEEP:
    case IDC_MAIN_CONFIRM:
      OverwriteMode = static_cast<uint8_t>(LOWORD(wParam) - IDC_MAIN_OVERWRITE);
      return FALSE;
    case IDC_MAIN_BROWSE:
      if (!PassRunning) OnBrowse(dialog);
      return FALSE;
  }
  return FALSE;
}

// ---- the prompts of the extraction pass --------------------------------------
//
// Each prompt's procedure finds what it shows and where its answer goes in
// the record passed with WM_INITDIALOG, kept in DWLP_USER.

namespace {

struct OverwritePrompt {
  HWND mainDialog;
  const char* fileName;
  Platform::OverwriteReply reply;
};

template <typename Record>
Record* PromptRecord(HWND dialog) {
  return reinterpret_cast<Record*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

INT_PTR CALLBACK FileExistDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    CenterOnScreen(dialog);
    String question(reinterpret_cast<OverwritePrompt*>(lParam)->fileName);
    question.Append("...already exists, overwrite ?");
    SetDlgItemTextA(dialog, IDC_FILEEXIST_QUESTION, question.Text());
    // A long name wraps, and the one-line field would show the last line of
    // the question: put the caret, and so the view, at its start.
    SendDlgItemMessageA(dialog, IDC_FILEEXIST_QUESTION, EM_SETSEL, 0, 0);
    SendDlgItemMessageA(dialog, IDC_FILEEXIST_QUESTION, EM_SCROLLCARET, 0, 0);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  WORD id = LOWORD(wParam);
  if (id != IDC_FILEEXIST_YES && id != IDC_FILEEXIST_NO) return FALSE;
  OverwritePrompt* prompt = PromptRecord<OverwritePrompt>(dialog);
  bool yes = id == IDC_FILEEXIST_YES;
  prompt->reply.overwrite = yes;
  prompt->reply.dontAskAgain = SendDlgItemMessageA(dialog, IDC_FILEEXIST_DONTASK, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (prompt->reply.dontAskAgain) {
    // The main dialog's buttons show the policy from now on. BM_SETCHECK
    // leaves the other buttons of the group alone, hence the explicit
    // uncheck of "Confirm overwrite".
    SendDlgItemMessageA(prompt->mainDialog, IDC_MAIN_CONFIRM, BM_SETCHECK, BST_UNCHECKED, 0);
    SendDlgItemMessageA(prompt->mainDialog, yes ? IDC_MAIN_OVERWRITE : IDC_MAIN_KEEP, BM_SETCHECK, BST_CHECKED, 0);
  }
  EndDialog(dialog, id);
  return TRUE;
}

INT_PTR CALLBACK PasswdDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    CenterOnScreen(dialog);
    SetFocus(GetDlgItem(dialog, IDC_PASSWD_TEXT));
  } else if (message == WM_COMMAND && LOWORD(wParam) == IDC_PASSWD_OK) {
    // Escape (IDCANCEL) is ignored: the prompt stays until Ok.
    Platform::PasswordReply* reply = PromptRecord<Platform::PasswordReply>(dialog);
    reply->length = GetDlgItemTextA(dialog, IDC_PASSWD_TEXT, reply->text, sizeof reply->text);
    reply->text[reply->length] = 0;
    EndDialog(dialog, 1);
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK SelectDirProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return InitSelectDir(dialog);
    case WM_DRAWITEM:
      DrawDirItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return FALSE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  switch (LOWORD(wParam)) {
    case IDOK:
      AddBackslash(SelDir);
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case IDC_DLGSEL_NETWORK: {
      static ConnectionDialogProc connect;
      if (!connect) connect = reinterpret_cast<ConnectionDialogProc>(SystemProc("\\mpr.dll", "WNetConnectionDialog"));
      if (connect && connect(dialog, DiskResource) == NO_ERROR) RefreshListing(dialog);
      return FALSE;
    }
    case IDC_DLGSEL_LIST:
      OnDirListCommand(dialog, wParam);
      return FALSE;
    case IDC_DLGSEL_NEW:
      if (RunDialog(ModuleInstance, "DLGNEW", dialog, NewDirProc) == IDOK) RefreshListing(dialog);
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK NewDirProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    AddBackslash(SelDir);
    CenterOnScreen(dialog);
    SetDlgItemTextA(dialog, IDC_DLGNEW_PATH, SelDir);
    SetFocus(GetDlgItem(dialog, IDC_DLGNEW_NAME));
  } else if (message == WM_COMMAND) {
    if (LOWORD(wParam) == IDOK) OnNewDirOk(dialog);
    else if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
  }
  return FALSE;
}

// ---- the prompts, as the platform seam offers them ---------------------------------

Platform::PasswordReply Platform::RunPasswordPrompt() {
  PasswordReply reply = {};
  ShowProgressText(MainWindow);  // the prompt's loop paints it
  RunDialog(ModuleInstance, "PASSWD", nullptr, PasswdDlgProc, reinterpret_cast<LPARAM>(&reply));
  return reply;
}

Platform::OverwriteReply Platform::RunOverwritePrompt(Window dialog, const char* fileName) {
  OverwritePrompt prompt = {static_cast<HWND>(dialog), fileName, {false, false}};
  ShowProgressText(dialog);  // the prompt's loop paints it
  RunDialog(ModuleInstance, "FileExist", nullptr, FileExistDlgProc, reinterpret_cast<LPARAM>(&prompt));
  return prompt.reply;
}
