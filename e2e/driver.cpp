// End-to-end test driver: a console program, run under Wine, that starts one
// self-extractor and works its dialogs the way a user would, on behalf of a
// script on the other end of its standard input and output.
//
// Protocol: one command per line on stdin, fields separated by tabs; exactly
// one reply line per command on stdout, "ok ..." or "err ...". Texts in
// replies are UTF-8 with control characters and '%' written as %XX. Windows
// are named by their handle in decimal, as the "wait" command returns it.
//
//   lock PATH                open PATH with share mode 0 and hold it
//   unlock                   close the file held by "lock"
//   start EXE CWD [suspended] CreateProcess EXE (CWD empty: inherit) -> pid;
//                            "suspended" holds its first thread until "resume"
//   resume                   let a child started suspended run
//   wait CAPTION MS          wait for a visible top-level dialog (#32770) of
//                            the child with exactly this caption -> handle
//   windows                  "caption [class]" of each visible top-level
//                            window of the child
//   caption HWND             the window's caption
//   rect HWND                the window's screen rectangle: left top right
//                            bottom (GetWindowRect), for pictures
//   redraw HWND              repaint the window and its controls now
//                            (RedrawWindow with RDW_UPDATENOW), for pictures
//   text HWND ID             text of control ID (WM_GETTEXT)
//   settext HWND ID TEXT     WM_SETTEXT on control ID
//   check HWND ID            BM_GETCHECK of control ID
//   setcheck HWND ID STATE   BM_SETCHECK of control ID
//   visible HWND ID          1, 0, or "absent" when there is no such control
//   firstline HWND ID        EM_GETFIRSTVISIBLELINE of edit control ID
//   list HWND ID             list-box items: count, then "S:text" per item
//                            with S the LB_GETSEL state (1 selected, 0 not)
//   setsel HWND ID INDEX ON  LB_SETSEL (INDEX -1: every item)
//   setcursel HWND ID INDEX  LB_SETCURSEL
//   click HWND ID            post BM_CLICK to control ID
//   command HWND ID [CODE]   post WM_COMMAND (ID, CODE) to HWND
//   key HWND VK              post WM_KEYDOWN/WM_KEYUP of VK to HWND
//   closebox HWND            post WM_SYSCOMMAND SC_CLOSE, as the caption's
//                            close box does
//   gone HWND MS             wait until the window no longer exists
//   exit MS                  wait for the child to end -> exit code
//   kill                     terminate the child
//   temppath                 the driver's GetTempPath (same user as the child)
//   probe HWND PERIOD MS     from a thread of its own, send WM_NULL to HWND
//                            every PERIOD milliseconds, each send bounded by
//                            MS, until "probed" (whether the window answers
//                            while the other commands go on)
//   probed                   stop the probe -> sent answered slowest-ms
//   dpi                      the screen's dots per inch (LOGPIXELSY), the
//                            system's setting, for pictures
//   quit                     terminate the child if it still runs, and exit
//
// Every wait is bounded by the milliseconds given; cross-process sends time
// out after a few seconds, so a hung stub gives "err" instead of a hang. The
// child runs in a job that kills it when the driver's handles go away.
// The driver does no test logic of its own: the runner decides what passes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT SendTimeoutMs = 5000;
constexpr DWORD PollMs = 20;

HANDLE Child = nullptr;
HANDLE ChildThread = nullptr;  // the first thread of a child started suspended
DWORD ChildId = 0;
HANDLE Job = nullptr;
HANDLE LockedFile = INVALID_HANDLE_VALUE;

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Keeps a reply on one line: control characters and '%' become %XX.
std::string Escape(const std::wstring& text) {
  std::string utf8 = Narrow(text);
  std::string out;
  char hex[4];
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == '%' || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Reply(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

HWND ParseWindow(const std::string& field) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(field.c_str(), nullptr, 10)));
}

long ParseNumber(const std::string& field) { return std::strtol(field.c_str(), nullptr, 0); }

bool ChildRunning(DWORD* code) {
  if (!Child) return false;
  DWORD status = 0;
  GetExitCodeProcess(Child, &status);
  if (code) *code = status;
  return WaitForSingleObject(Child, 0) == WAIT_TIMEOUT;
}

std::wstring CaptionOf(HWND window) {
  wchar_t buffer[1024];
  int n = GetWindowTextW(window, buffer, 1024);
  return std::wstring(buffer, n > 0 ? n : 0);
}

struct WindowSearch {
  std::wstring caption;
  bool any = false;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != ChildId || !IsWindowVisible(window)) return TRUE;
  if (search->any) {
    search->found.push_back(window);
    return TRUE;
  }
  // Dialogs and message boxes alike are of the dialog class.
  wchar_t className[16];
  int n = GetClassNameW(window, className, 16);
  if (std::wstring(className, n > 0 ? n : 0) == L"#32770" && CaptionOf(window) == search->caption)
    search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> ChildWindows(const std::wstring& caption, bool any) {
  WindowSearch search;
  search.caption = caption;
  search.any = any;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string WindowList() {
  std::string out;
  for (HWND window : ChildWindows(L"", true)) {
    wchar_t className[64];
    int n = GetClassNameW(window, className, 64);
    out += "\t" + Escape(CaptionOf(window)) + " [" + Narrow(std::wstring(className, n > 0 ? n : 0)) + "]";
  }
  return out;
}

bool SendTimed(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result) {
  DWORD_PTR value = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, SendTimeoutMs, &value)) return false;
  if (result) *result = value;
  return true;
}

// Looks up a control and reports "err nocontrol" when it is missing.
HWND Control(const std::vector<std::string>& f, size_t at) {
  if (f.size() <= at + 1) return nullptr;
  return GetDlgItem(ParseWindow(f[at]), static_cast<int>(ParseNumber(f[at + 1])));
}

std::string CmdLock(const std::vector<std::string>& f) {
  if (f.size() < 2) return "err usage";
  if (LockedFile != INVALID_HANDLE_VALUE) CloseHandle(LockedFile);
  LockedFile = CreateFileW(Widen(f[1]).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (LockedFile == INVALID_HANDLE_VALUE) return "err " + std::to_string(GetLastError());
  return "ok";
}

std::string CmdUnlock() {
  if (LockedFile != INVALID_HANDLE_VALUE) CloseHandle(LockedFile);
  LockedFile = INVALID_HANDLE_VALUE;
  return "ok";
}

std::string CmdStart(const std::vector<std::string>& f) {
  if (f.size() < 2) return "err usage";
  if (ChildRunning(nullptr)) return "err already running";
  if (Child) CloseHandle(Child);
  Child = nullptr;
  std::wstring exe = Widen(f[1]);
  std::wstring commandLine = L"\"" + exe + L"\"";
  std::wstring cwd = f.size() > 2 ? Widen(f[2]) : std::wstring();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &startup, &info))
    return "err " + std::to_string(GetLastError());
  if (Job) AssignProcessToJobObject(Job, info.hProcess);
  Child = info.hProcess;
  if (f.size() > 3 && f[3] == "suspended") {
    ChildThread = info.hThread;
  } else {
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
  }
  ChildId = info.dwProcessId;
  return "ok " + std::to_string(ChildId);
}

std::string CmdResume() {
  if (!ChildThread) return "err not suspended";
  ResumeThread(ChildThread);
  CloseHandle(ChildThread);
  ChildThread = nullptr;
  return "ok";
}

std::string CmdWait(const std::vector<std::string>& f) {
  if (f.size() < 3) return "err usage";
  std::wstring caption = Widen(f[1]);
  DWORD limit = static_cast<DWORD>(ParseNumber(f[2]));
  DWORD begin = GetTickCount();
  for (;;) {
    std::vector<HWND> found = ChildWindows(caption, false);
    if (!found.empty()) return "ok " + std::to_string(reinterpret_cast<uintptr_t>(found.front()));
    DWORD code = 0;
    if (!ChildRunning(&code)) return "err exited " + std::to_string(code);
    if (GetTickCount() - begin > limit) return "err timeout" + WindowList();
    Sleep(PollMs);
  }
}

std::string CmdRect(const std::vector<std::string>& f) {
  if (f.size() < 2) return "err usage";
  RECT r;
  if (!GetWindowRect(ParseWindow(f[1]), &r)) return "err " + std::to_string(GetLastError());
  return "ok " + std::to_string(r.left) + "\t" + std::to_string(r.top) + "\t" + std::to_string(r.right) + "\t" +
         std::to_string(r.bottom);
}

// screen: the size of the screen, in pixels.
std::string CmdScreen() {
  return "ok " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "\t" + std::to_string(GetSystemMetrics(SM_CYSCREEN));
}

// move WINDOW X Y: the window's top-left corner to (X, Y) on the screen.
std::string CmdMove(const std::vector<std::string>& f) {
  if (f.size() < 4) return "err usage";
  if (!SetWindowPos(ParseWindow(f[1]), nullptr, static_cast<int>(ParseNumber(f[2])), static_cast<int>(ParseNumber(f[3])), 0,
                    0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return "err " + std::to_string(GetLastError());
  return "ok";
}

std::string CmdRedraw(const std::vector<std::string>& f) {
  if (f.size() < 2) return "err usage";
  HWND window = ParseWindow(f[1]);
  if (!IsWindow(window)) return "err nowindow";
  const UINT all = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW;
  return RedrawWindow(window, nullptr, nullptr, all) ? "ok" : "err " + std::to_string(GetLastError());
}

std::string CmdText(const std::vector<std::string>& f) {
  HWND control = Control(f, 1);
  if (!control) return "err nocontrol";
  DWORD_PTR length = 0;
  if (!SendTimed(control, WM_GETTEXTLENGTH, 0, 0, &length)) return "err send";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendTimed(control, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&text[0]), &got)) return "err send";
  text.resize(got);
  return "ok " + Escape(text);
}

// progress WINDOW LIST STATUS: the list's selected count, then the status
// text in one WM_GETTEXT of ample room, so that both are read in this
// order while a pass runs (each answered at one of its pumped messages).
std::string CmdProgress(const std::vector<std::string>& f) {
  HWND list = Control(f, 1);
  HWND status = f.size() > 3 ? GetDlgItem(ParseWindow(f[1]), static_cast<int>(ParseNumber(f[3]))) : nullptr;
  if (!list || !status) return "err nocontrol";
  DWORD_PTR selected = 0;
  if (!SendTimed(list, LB_GETSELCOUNT, 0, 0, &selected)) return "err send";
  std::wstring text(1024, L'\0');
  DWORD_PTR got = 0;
  if (!SendTimed(status, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), &got)) return "err send";
  text.resize(got);
  return "ok " + std::to_string(selected) + "\t" + Escape(text);
}

std::string CmdSetText(const std::vector<std::string>& f) {
  HWND control = Control(f, 1);
  if (!control || f.size() < 4) return "err nocontrol";
  std::wstring text = Widen(f[3]);
  if (!SendTimed(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), nullptr)) return "err send";
  return "ok";
}

std::string CmdCheck(const std::vector<std::string>& f) {
  HWND control = Control(f, 1);
  if (!control) return "err nocontrol";
  DWORD_PTR state = 0;
  if (!SendTimed(control, BM_GETCHECK, 0, 0, &state)) return "err send";
  return "ok " + std::to_string(state);
}

std::string CmdSetCheck(const std::vector<std::string>& f) {
  HWND control = Control(f, 1);
  if (!control || f.size() < 4) return "err nocontrol";
  if (!SendTimed(control, BM_SETCHECK, ParseNumber(f[3]), 0, nullptr)) return "err send";
  return "ok";
}

std::string CmdVisible(const std::vector<std::string>& f) {
  HWND control = Control(f, 1);
  if (!control) return "ok absent";
  return IsWindowVisible(control) ? "ok 1" : "ok 0";
}

std::string CmdFirstLine(const std::vector<std::string>& f) {
  HWND control = Control(f, 1);
  if (!control) return "err nocontrol";
  DWORD_PTR line = 0;
  if (!SendTimed(control, EM_GETFIRSTVISIBLELINE, 0, 0, &line)) return "err send";
  return "ok " + std::to_string(line);
}

std::string CmdList(const std::vector<std::string>& f) {
  HWND control = Control(f, 1);
  if (!control) return "err nocontrol";
  DWORD_PTR count = 0;
  if (!SendTimed(control, LB_GETCOUNT, 0, 0, &count)) return "err send";
  std::string out = "ok " + std::to_string(count);
  for (DWORD_PTR i = 0; i < count; ++i) {
    DWORD_PTR length = 0, selected = 0;
    if (!SendTimed(control, LB_GETTEXTLEN, i, 0, &length)) return "err send";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendTimed(control, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]), &got)) return "err send";
    text.resize(static_cast<LONG_PTR>(got) < 0 ? 0 : got);
    if (!SendTimed(control, LB_GETSEL, i, 0, &selected)) return "err send";
    out += "\t" + std::string(static_cast<LONG_PTR>(selected) > 0 ? "1" : "0") + ":" + Escape(text);
  }
  return out;
}

std::string CmdSetSel(const std::vector<std::string>& f) {
  HWND control = Control(f, 1);
  if (!control || f.size() < 5) return "err nocontrol";
  DWORD_PTR result = 0;
  if (!SendTimed(control, LB_SETSEL, ParseNumber(f[4]), ParseNumber(f[3]), &result)) return "err send";
  return static_cast<LONG_PTR>(result) == LB_ERR ? "err lb" : "ok";
}

std::string CmdSetCurSel(const std::vector<std::string>& f) {
  HWND control = Control(f, 1);
  if (!control || f.size() < 4) return "err nocontrol";
  DWORD_PTR result = 0;
  if (!SendTimed(control, LB_SETCURSEL, ParseNumber(f[3]), 0, &result)) return "err send";
  return static_cast<LONG_PTR>(result) == LB_ERR ? "err lb" : "ok";
}

std::string CmdClick(const std::vector<std::string>& f) {
  HWND control = Control(f, 1);
  if (!control) return "err nocontrol";
  return PostMessageW(control, BM_CLICK, 0, 0) ? "ok" : "err post";
}

std::string CmdCommand(const std::vector<std::string>& f) {
  if (f.size() < 3) return "err usage";
  HWND window = ParseWindow(f[1]);
  int id = static_cast<int>(ParseNumber(f[2]));
  int code = f.size() > 3 ? static_cast<int>(ParseNumber(f[3])) : BN_CLICKED;
  HWND control = GetDlgItem(window, id);
  return PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control)) ? "ok" : "err post";
}

std::string CmdKey(const std::vector<std::string>& f) {
  if (f.size() < 3) return "err usage";
  HWND window = ParseWindow(f[1]);
  WPARAM key = static_cast<WPARAM>(ParseNumber(f[2]));
  if (!PostMessageW(window, WM_KEYDOWN, key, 1)) return "err post";
  PostMessageW(window, WM_KEYUP, key, 0xC0000001);
  return "ok";
}

std::string CmdGone(const std::vector<std::string>& f) {
  if (f.size() < 3) return "err usage";
  HWND window = ParseWindow(f[1]);
  DWORD limit = static_cast<DWORD>(ParseNumber(f[2]));
  DWORD begin = GetTickCount();
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (GetTickCount() - begin > limit) return "err timeout";
    Sleep(PollMs);
  }
  return "ok";
}

std::string CmdExit(const std::vector<std::string>& f) {
  if (!Child) return "err nochild";
  DWORD limit = f.size() > 1 ? static_cast<DWORD>(ParseNumber(f[1])) : 10000;
  if (WaitForSingleObject(Child, limit) != WAIT_OBJECT_0) return "err timeout" + WindowList();
  DWORD code = 0;
  GetExitCodeProcess(Child, &code);
  return "ok " + std::to_string(code);
}

std::string CmdKill() {
  if (ChildRunning(nullptr)) {
    TerminateProcess(Child, 255);
    WaitForSingleObject(Child, 5000);
  }
  return "ok";
}

// dpi: the screen's LOGPIXELSY, which Wine takes from the prefix's LogPixels;
// the pictures check with it that the DPI they were asked for is in force.
std::string CmdDpi() {
  HDC screen = GetDC(nullptr);
  if (!screen) return "err nodc";
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return "ok " + std::to_string(dpi);
}

std::string CmdTempPath() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return "ok " + Escape(std::wstring(buffer, n));
}

// The probe's thread and its counts; the main thread reads the counts only
// after the thread has ended.
struct {
  HWND window;
  DWORD period, timeout;
  volatile LONG stop;
  long sent, answered;
  DWORD slowest;
  HANDLE thread;
} Probe;

DWORD WINAPI ProbeLoop(void*) {
  while (!InterlockedCompareExchange(&Probe.stop, 0, 0)) {
    DWORD begin = GetTickCount();
    DWORD_PTR result = 0;
    ++Probe.sent;
    if (SendMessageTimeoutW(Probe.window, WM_NULL, 0, 0, SMTO_NORMAL, Probe.timeout, &result)) ++Probe.answered;
    DWORD took = GetTickCount() - begin;
    if (took > Probe.slowest) Probe.slowest = took;
    if (took < Probe.period) Sleep(Probe.period - took);
  }
  return 0;
}

std::string CmdProbe(const std::vector<std::string>& f) {
  if (f.size() < 4) return "err usage";
  if (Probe.thread) return "err probing";
  Probe.window = ParseWindow(f[1]);
  Probe.period = static_cast<DWORD>(ParseNumber(f[2]));
  Probe.timeout = static_cast<DWORD>(ParseNumber(f[3]));
  Probe.stop = 0;
  Probe.sent = Probe.answered = 0;
  Probe.slowest = 0;
  Probe.thread = CreateThread(nullptr, 0, ProbeLoop, nullptr, 0, nullptr);
  return Probe.thread ? "ok" : "err thread";
}

std::string CmdProbed() {
  if (!Probe.thread) return "err noprobe";
  InterlockedExchange(&Probe.stop, 1);
  WaitForSingleObject(Probe.thread, INFINITE);
  CloseHandle(Probe.thread);
  Probe.thread = nullptr;
  return "ok " + std::to_string(Probe.sent) + "\t" + std::to_string(Probe.answered) + "\t" +
         std::to_string(Probe.slowest);
}

std::string Dispatch(const std::vector<std::string>& f) {
  const std::string& name = f[0];
  if (name == "lock") return CmdLock(f);
  if (name == "unlock") return CmdUnlock();
  if (name == "start") return CmdStart(f);
  if (name == "resume") return CmdResume();
  if (name == "wait") return CmdWait(f);
  if (name == "windows") return "ok" + WindowList();
  if (name == "caption") return f.size() > 1 ? "ok " + Escape(CaptionOf(ParseWindow(f[1]))) : "err usage";
  if (name == "rect") return CmdRect(f);
  if (name == "redraw") return CmdRedraw(f);
  if (name == "move") return CmdMove(f);
  if (name == "screen") return CmdScreen();
  if (name == "text") return CmdText(f);
  if (name == "settext") return CmdSetText(f);
  if (name == "progress") return CmdProgress(f);
  if (name == "check") return CmdCheck(f);
  if (name == "setcheck") return CmdSetCheck(f);
  if (name == "visible") return CmdVisible(f);
  if (name == "firstline") return CmdFirstLine(f);
  if (name == "list") return CmdList(f);
  if (name == "setsel") return CmdSetSel(f);
  if (name == "setcursel") return CmdSetCurSel(f);
  if (name == "click") return CmdClick(f);
  if (name == "command") return CmdCommand(f);
  if (name == "key") return CmdKey(f);
  if (name == "closebox")
    return f.size() > 1 && PostMessageW(ParseWindow(f[1]), WM_SYSCOMMAND, SC_CLOSE, 0) ? "ok" : "err post";
  if (name == "gone") return CmdGone(f);
  if (name == "exit") return CmdExit(f);
  if (name == "kill") return CmdKill();
  if (name == "temppath") return CmdTempPath();
  if (name == "probe") return CmdProbe(f);
  if (name == "probed") return CmdProbed();
  if (name == "dpi") return CmdDpi();
  return "err unknown command " + name;
}

}  // namespace

int main() {
  // Replies end in "\n" alone, whatever the C runtime's text mode would add.
  _setmode(_fileno(stdout), _O_BINARY);
  // A job that ends the child with the driver, however the driver ends.
  Job = CreateJobObjectW(nullptr, nullptr);
  if (Job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(Job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, stdin)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields = SplitTabs(line);
    if (fields[0] == "quit") break;
    Reply(Dispatch(fields));
  }
  CmdKill();
  CmdUnlock();
  Reply("ok bye");
  return 0;
}
