// Planted DLL: stands for a DLL that a web page left in a download folder,
// beside a self-extractor, under the name of a system DLL. Copy it under any
// name (uxtheme.dll, dwmapi.dll ...) and give that name a native-first
// override (WINEDLLOVERRIDES=name=n,b): loaded into a process, it appends
// the process's full path and a newline, in UTF-8, to "<its own full
// path>.loaded". Then it refuses to stay (DllMain returns FALSE), so that the
// process goes on as it would without it.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t dll[MAX_PATH + 8] = {};
  wchar_t process[MAX_PATH + 1] = {};
  GetModuleFileNameW(self, dll, MAX_PATH);
  GetModuleFileNameW(nullptr, process, MAX_PATH);
  std::wstring log = std::wstring(dll) + L".loaded";
  std::string line = Utf8(process) + "\n";
  HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
  }
  return FALSE;
}
