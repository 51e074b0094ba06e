// Win32 implementation of the platform seam: each call is the "A" function
// of the same meaning, so the stub's portable modules talk to the system
// directly. The two prompts are dialogs and live with them, in ui.cpp.
#include <windows.h>
#include <shlobj.h>

// <windows.h> maps these names onto their A/W forms with macros; the seam's
// own functions of the same names must keep them, or the portable modules,
// which never see those macros, would not find them.
#undef CreateDirectory
#undef DeleteFile
#undef GetCurrentDirectory
#undef GetShortPathName
#undef GetTempPath
#undef ReplaceFile
#undef SetCurrentDirectory

#include "platform.h"
#include "resource.h"

namespace Platform {

File const InvalidFile = INVALID_HANDLE_VALUE;
Search const InvalidSearch = INVALID_HANDLE_VALUE;

void* Alloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void Free(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

File OpenForReading(const char* path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

File CreateForWriting(const char* path) {
  return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

uint32_t ReadBytes(File file, void* buffer, uint32_t count) {
  DWORD got = 0;
  if (!ReadFile(file, buffer, count, &got, nullptr)) return 0;
  return got;
}

// A synchronous handle reports the end of the file here as ERROR_HANDLE_EOF.
// A system that takes no offset for a file read gets the seek and the read
// (positions stay below 2^31, so the seek's result is never the error value
// by chance).
uint32_t ReadAt(File file, uint32_t position, void* buffer, uint32_t count) {
  OVERLAPPED at = {};
  at.Offset = position;
  DWORD got = 0;
  if (ReadFile(file, buffer, count, &got, &at)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  if (SetFilePointer(file, static_cast<LONG>(position), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return 0;
  return ReadBytes(file, buffer, count);
}

uint32_t WriteBytes(File file, const void* buffer, uint32_t count) {
  DWORD written = 0;
  if (!WriteFile(file, buffer, count, &written, nullptr)) return 0;
  return written;
}

uint32_t SeekFile(File file, int32_t position, uint32_t* error) {
  SetLastError(0);
  DWORD result = SetFilePointer(file, position, nullptr, FILE_BEGIN);
  *error = result == INVALID_SET_FILE_POINTER ? GetLastError() : 0;
  return result;
}

bool CloseFile(File file) { return CloseHandle(file) != 0; }

bool DeleteFile(const char* path) { return DeleteFileA(path) != 0; }

bool ReplaceFile(const char* source, const char* target) {
  return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING) != 0;
}

static void Convert(const WIN32_FIND_DATAA& data, FindData* found) {
  found->attributes = data.dwFileAttributes;
  lstrcpynA(found->name, data.cFileName, sizeof found->name);
}

static_assert(NoAttributes == INVALID_FILE_ATTRIBUTES, "the seam's no-attributes value is Win32's");

uint32_t GetAttributes(const char* path) { return GetFileAttributesA(path); }

Search FindFirst(const char* pattern, FindData* found) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern, &data);
  if (search != INVALID_HANDLE_VALUE) Convert(data, found);
  return search;
}

bool FindNext(Search search, FindData* found) {
  WIN32_FIND_DATAA data;
  if (!FindNextFileA(search, &data)) return false;
  Convert(data, found);
  return true;
}

void FindClose(Search search) { ::FindClose(search); }

bool CreateDirectory(const char* path, uint32_t* error) {
  if (CreateDirectoryA(path, nullptr)) {
    *error = 0;
    return true;
  }
  *error = GetLastError();
  return false;
}

uint32_t GetCurrentDirectory(uint32_t size, char* buffer) { return GetCurrentDirectoryA(size, buffer); }

bool SetCurrentDirectory(const char* path) { return SetCurrentDirectoryA(path) != 0; }

uint32_t GetTempPath(uint32_t size, char* buffer) { return GetTempPathA(size, buffer); }

uint32_t GetShortPathName(const char* path, char* shortPath, uint32_t size) {
  return GetShortPathNameA(path, shortPath, size);
}

uint32_t CharLength(const char* text) {
  if (!IsDBCSLeadByte(static_cast<BYTE>(text[0])) || text[1] == 0) return 1;
  WCHAR wide;
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, 2, &wide, 1) == 1 ? 2 : 1;
}

uint32_t Utf8ToAnsi(const char* utf8, uint32_t length, char* target, uint32_t capacity) {
  if (length == 0 || capacity == 0) return 0;
  int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, int(length), nullptr, 0);
  if (wideLength <= 0) return 0;
  // The UTF-16 form lives in a heap block for this call only.
  struct WideText {
    WCHAR* text;
    ~WideText() { Free(text); }
  } wide{static_cast<WCHAR*>(Alloc(size_t(wideLength) * sizeof(WCHAR)))};
  if (!wide.text) return 0;
  BOOL usedDefault = FALSE;
  int converted = 0;
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, int(length), wide.text, wideLength) == wideLength)
    converted = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.text, wideLength, target, int(capacity) - 1,
                                    nullptr, &usedDefault);
  // WC_NO_BEST_FIT_CHARS puts the default character in place of every
  // character without an exact form, and usedDefault tells of it.
  if (converted <= 0 || usedDefault) return 0;
  target[converted] = 0;
  return uint32_t(converted);
}

static_assert(sizeof(WCHAR) == sizeof(uint16_t), "UTF-16 units");

// Kept out of line: its two callers in the name checks share one copy of
// the six-argument call.
__attribute__((noinline)) uint32_t AnsiToWide(const char* text, uint32_t length, uint16_t* wide, uint32_t capacity) {
  return uint32_t(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, int(length), reinterpret_cast<WCHAR*>(wide),
                                      int(capacity)));
}

static_assert(FolderProgramFiles == CSIDL_PROGRAM_FILES && FolderProgramFilesX86 == CSIDL_PROGRAM_FILESX86,
              "the seam's folder ids are the CSIDL values");
static_assert(FolderPathCapacity == MAX_PATH, "SHGetFolderPathA writes up to MAX_PATH bytes");

// S_FALSE means the folder id is known but the folder does not exist.
bool GetShellFolder(int folder, char* buffer) {
  buffer[0] = 0;
  HRESULT result = SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, buffer);
  buffer[FolderPathCapacity - 1] = 0;
  if (result == S_OK && buffer[0]) return true;
  buffer[0] = 0;
  return false;
}

void ShellOpen(const char* file, const char* parameters) {
  ShellExecuteA(nullptr, "open", file, parameters, "", SW_SHOW);
}

uint32_t RunProgram(const char* commandLine) { return WinExec(commandLine, SW_SHOWMAXIMIZED); }

// The controls that the passes message, found once: each GetDlgItem costs
// Wine a request to its server (it lists the dialog's children), and an
// extraction pass sends several messages per entry. A kept handle counts
// only while it is still the dialog's control of that id.
constexpr unsigned KeptControls = 3;  // the two lists and the status line

static HWND Control(Window dialog, int id) {
  static HWND Found[KeptControls];
  static unsigned next;
  HWND owner = static_cast<HWND>(dialog);
  for (HWND control : Found)
    if (control && GetDlgCtrlID(control) == id && GetParent(control) == owner) return control;
  HWND control = GetDlgItem(owner, id);
  Found[next++ % KeptControls] = control;
  return control;
}

static LRESULT ToList(Window dialog, int listId, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(Control(dialog, listId), message, wParam, lParam);
}

void ListReset(Window dialog, int listId) { ToList(dialog, listId, LB_RESETCONTENT, 0, 0); }

void ListAdd(Window dialog, int listId, const char* text) {
  ToList(dialog, listId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

int ListCount(Window dialog, int listId) { return static_cast<int>(ToList(dialog, listId, LB_GETCOUNT, 0, 0)); }

int ListFindExact(Window dialog, int listId, int start, const char* text) {
  return static_cast<int>(ToList(dialog, listId, LB_FINDSTRINGEXACT, start, reinterpret_cast<LPARAM>(text)));
}

namespace {

// A block of the process heap that goes with its scope.
class WideBlock {
 public:
  explicit WideBlock(size_t characters)
      : block_(static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, characters * sizeof(WCHAR)))) {}
  ~WideBlock() {
    if (block_) HeapFree(GetProcessHeap(), 0, block_);
  }
  WideBlock(const WideBlock&) = delete;
  WideBlock& operator=(const WideBlock&) = delete;
  WCHAR* Get() const { return block_; }

 private:
  WCHAR* block_;
};

}  // namespace

// The list holds its items as UTF-16, converted from the A messages' text
// with CP_ACP; sorting and LB_FINDSTRINGEXACT compare those with
// CompareStringW(NORM_IGNORECASE) in the list's locale. The same is done
// here, so that both sides see the very characters the list compares.
int ListCompare(Window dialog, int listId, int index, const char* text) {
  HWND list = Control(dialog, listId);
  LRESULT itemLength = SendMessageW(list, LB_GETTEXTLEN, index, 0);
  int textLength = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (itemLength < 0 || textLength <= 0) return ListCompareFailed;
  WideBlock block(size_t(textLength) + size_t(itemLength) + 1);
  WCHAR* wideText = block.Get();
  if (!wideText) return ListCompareFailed;
  WCHAR* item = wideText + textLength;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wideText, textLength) != textLength) return ListCompareFailed;
  if (SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(item)) != itemLength) return ListCompareFailed;
  LCID locale = static_cast<LCID>(SendMessageW(list, LB_GETLOCALE, 0, 0));
  int order = CompareStringW(locale, NORM_IGNORECASE, wideText, -1, item, -1);
  return order == 0 ? ListCompareFailed : order - CSTR_EQUAL;
}

int ListGetSel(Window dialog, int listId, int index) {
  return static_cast<int>(ToList(dialog, listId, LB_GETSEL, index, 0));
}

void ListSetSel(Window dialog, int listId, bool select, int index) {
  ToList(dialog, listId, LB_SETSEL, select, index);
}

int ListSelCount(Window dialog, int listId) { return static_cast<int>(ToList(dialog, listId, LB_GETSELCOUNT, 0, 0)); }

// The progress text of the entry in hand, while the status line still
// shows an earlier one. Wine's edit control asks its server for three
// invalidations per WM_SETTEXT, more than the small file the text names
// costs, so the text reaches the control only when it is painted; until
// then the control's window procedure answers WM_GETTEXT and
// WM_GETTEXTLENGTH with it, so whoever reads the status line reads the
// current entry.
static struct {
  char text[ProgressTextCapacity];
  bool pending;          // text is newer than what the control holds
  HWND control;          // the status line that ProgressProcedure serves
  WNDPROC editProcedure; // its own window procedure
} Progress;

static LRESULT CALLBACK ProgressProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (Progress.pending && message == WM_GETTEXTLENGTH) return lstrlenA(Progress.text);
  if (Progress.pending && message == WM_GETTEXT) {
    if (!wParam) return 0;
    char* buffer = reinterpret_cast<char*>(lParam);
    lstrcpynA(buffer, Progress.text, static_cast<int>(wParam));
    return lstrlenA(buffer);
  }
  return CallWindowProcA(Progress.editProcedure, control, message, wParam, lParam);
}

static void SendProgressText() {
  if (!Progress.pending) return;
  Progress.pending = false;
  SendMessageA(Progress.control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Progress.text));
}

void ShowProgressText(Window) { SendProgressText(); }

void ShowMessage(const char* text, const char* caption, uint32_t style) {
  // The box's message loop paints what is invalid, so it shows the latest status.
  SendProgressText();
  MessageBoxA(nullptr, text, caption, style);
}

void SetStatusText(Window dialog, const char* text) {
  Progress.pending = false;
  SendMessageA(Control(dialog, IDC_MAIN_STATUS), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

// Often enough for the eye: twenty texts a second.
constexpr DWORD ProgressPaintMs = 50;

// Whether the next pumped message may be a paint: once every ProgressPaintMs.
static bool PaintDue = true;

void SetProgressText(Window dialog, const char* text) {
  static DWORD lastPaint;
  HWND control = Control(dialog, IDC_MAIN_STATUS);
  if (control != Progress.control) {
    Progress.pending = false;
    Progress.editProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProgressProcedure)));
    Progress.control = control;
  }
  lstrcpynA(Progress.text, text, sizeof Progress.text);
  Progress.pending = true;
  DWORD now = GetTickCount();
  PaintDue = now - lastPaint >= ProgressPaintMs;
  if (!PaintDue) return;
  lastPaint = now;
  SendProgressText();
  // The dialog and all its controls now, not one paint per pumped message:
  // the new text and whatever was uncovered since the last paint.
  UpdateWindow(static_cast<HWND>(dialog));
}

// How often a long entry lets the dialog take the messages other threads
// send it and paint: far inside the 5 seconds after which Windows counts a
// window that has not looked at its queue as hung, shows its
// "(Not Responding)" ghost and offers to end the program.
constexpr DWORD AnswerMs = 100;

void KeepAnswering() {
  static DWORD lastAnswer;
  DWORD now = GetTickCount();
  if (now - lastAnswer < AnswerMs) return;
  lastAnswer = now;
  // Every PeekMessageA delivers the messages sent to the thread; with
  // PM_NOREMOVE and only PM_QS_SENDMESSAGE it takes nothing else, so no
  // click, key or command reaches the dialog before the entry ends.
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  if (!Progress.control) return;
  SendProgressText();
  UpdateWindow(GetParent(Progress.control));
}

void PumpOneMessage() {
  // Between two paints WM_PAINT is left for later: whatever became invalid
  // is painted at the next paint or by the loop of a prompt or message box.
  // Painting or validating it per entry would cost Wine requests per entry.
  UINT queues = PaintDue ? 0 : PM_QS_INPUT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | queues)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace Platform
