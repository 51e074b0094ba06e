// brandprobe.exe: what Windows itself reads of a program's branding, for the
// end-to-end tests (e2e/test_branding.py).
//
//   brandprobe.exe FILE [X Y]...
//
// prints, one item per line:
//   fixed FILEVERSION PRODUCTVERSION      VS_FIXEDFILEINFO, "1.2.3.4 5.6.7.8"
//   string KEY=VALUE                      each string of the \StringFileInfo\040904B0
//                                         table that VerQueryValueA finds (ANSI)
//   icon large|small WxH                  the images ExtractIconExA gives
//   icon 32|16 WxH                        the images of the first icon group that
//                                         LookupIconIdFromDirectoryEx picks for
//                                         32x32 and 16x16, made with
//                                         CreateIconFromResourceEx, as Explorer does
//   pixel WHICH X Y RRGGBBAA              their colour at each X Y (top-left 0 0),
//                                         read with GetIconInfo and GetDIBits
//   runlevel LEVEL UIACCESS               the requested execution level of the
//                                         activation context that CreateActCtxA
//                                         makes from the manifest resource 1, as
//                                         the loader does at process creation
//                                         (QueryActCtxW, run-level information:
//                                         unspecified, asInvoker, highestAvailable
//                                         or requireAdministrator; UIACCESS 0 or 1)
// and exits 0, or names what failed on stderr and exits 1. (Wine's
// ExtractIconExA makes the small icon from the large one's image, stretched,
// so the second form shows what the 16x16 slot itself holds.)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace {

// The keys the builder writes (tools/tarvex-build/versioninfo.h).
const char* const Keys[] = {"CompanyName",      "FileDescription", "FileVersion",    "LegalCopyright",
                            "OriginalFilename", "ProductName",     "ProductVersion", "Comments"};

bool PrintVersion(const char* file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (!size) {
    fprintf(stderr, "GetFileVersionInfoSizeA failed: %lu\n", GetLastError());
    return false;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(file, 0, size, data.data())) {
    fprintf(stderr, "GetFileVersionInfoA failed: %lu\n", GetLastError());
    return false;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed) {
    fprintf(stderr, "no VS_FIXEDFILEINFO\n");
    return false;
  }
  printf("fixed %u.%u.%u.%u %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
         HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
         LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
  for (const char* key : Keys) {
    char path[64];
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", key);
    char* value = nullptr;
    if (VerQueryValueA(data.data(), path, reinterpret_cast<void**>(&value), &length) && value)
      printf("string %s=%s\n", key, value);
  }
  return true;
}

// The icon's colour bitmap as 32-bit top-down rows, via a screen DC.
bool IconPixels(HICON icon, int& width, int& height, std::vector<DWORD>& pixels) {
  ICONINFO info;
  if (!GetIconInfo(icon, &info)) return false;
  BITMAP bitmap;
  bool ok = GetObjectA(info.hbmColor, sizeof bitmap, &bitmap) != 0;
  if (ok) {
    width = bitmap.bmWidth;
    height = bitmap.bmHeight;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    pixels.assign(size_t(width) * size_t(height), 0);
    HDC dc = GetDC(nullptr);
    ok = GetDIBits(dc, info.hbmColor, 0, UINT(height), pixels.data(), &bi, DIB_RGB_COLORS) == height;
    ReleaseDC(nullptr, dc);
  }
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return ok;
}

// Releases an activation context on every way out.
class ActivationContext {
 public:
  explicit ActivationContext(HANDLE handle) : handle_(handle) {}
  ~ActivationContext() {
    if (Valid()) ReleaseActCtx(handle_);
  }
  ActivationContext(const ActivationContext&) = delete;
  ActivationContext& operator=(const ActivationContext&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// ACTCTX_REQUESTED_RUN_LEVEL's values, in order.
const char* const RunLevels[] = {"unspecified", "asInvoker", "highestAvailable", "requireAdministrator"};

bool PrintRunLevel(const char* file) {
  ACTCTXA request = {};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = file;
  request.lpResourceName = MAKEINTRESOURCEA(1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
  ActivationContext context(CreateActCtxA(&request));
  if (!context.Valid()) {
    fprintf(stderr, "CreateActCtxA failed: %lu\n", GetLastError());
    return false;
  }
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION info = {};
  SIZE_T written = 0;
  if (!QueryActCtxW(0, context.Get(), nullptr, RunlevelInformationInActivationContext, &info, sizeof info, &written)) {
    fprintf(stderr, "QueryActCtxW (run level) failed: %lu\n", GetLastError());
    return false;
  }
  if (unsigned(info.RunLevel) >= sizeof RunLevels / sizeof *RunLevels) {
    fprintf(stderr, "QueryActCtxW gave run level %u\n", unsigned(info.RunLevel));
    return false;
  }
  printf("runlevel %s %lu\n", RunLevels[info.RunLevel], info.UiAccess);
  return true;
}

BOOL CALLBACK FirstName(HMODULE, LPCSTR, LPSTR name, LONG_PTR found) {
  char* out = reinterpret_cast<char*>(found);
  if (IS_INTRESOURCE(name))
    snprintf(out, 64, "#%u", unsigned(reinterpret_cast<ULONG_PTR>(name)));
  else
    snprintf(out, 64, "%s", name);
  return FALSE;  // the first is enough
}

// The icon the first icon group of module holds for size x size, or null.
HICON GroupIcon(HMODULE module, int size) {
  char name[64] = "";
  EnumResourceNamesA(module, RT_GROUP_ICON, FirstName, reinterpret_cast<LONG_PTR>(name));
  if (!name[0]) return nullptr;
  HRSRC group = FindResourceA(module, name, RT_GROUP_ICON);
  BYTE* directory = group ? static_cast<BYTE*>(LockResource(LoadResource(module, group))) : nullptr;
  int id = directory ? LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR) : 0;
  HRSRC image = id ? FindResourceA(module, MAKEINTRESOURCEA(id), RT_ICON) : nullptr;
  BYTE* bits = image ? static_cast<BYTE*>(LockResource(LoadResource(module, image))) : nullptr;
  return bits ? CreateIconFromResourceEx(bits, SizeofResource(module, image), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR)
              : nullptr;
}

// Prints an icon's size and the asked-for pixels; false when its bitmap
// cannot be read.
bool PrintIcon(HICON icon, const char* name, int argc, char** argv) {
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
  if (!icon || !IconPixels(icon, width, height, pixels)) {
    fprintf(stderr, "the %s icon's bitmap cannot be read\n", name);
    return false;
  }
  printf("icon %s %dx%d\n", name, width, height);
  for (int i = 2; i + 1 < argc; i += 2) {
    int x = atoi(argv[i]), y = atoi(argv[i + 1]);
    if (x < 0 || y < 0 || x >= width || y >= height) continue;
    DWORD bgra = pixels[size_t(y) * size_t(width) + size_t(x)];
    printf("pixel %s %d %d %02X%02X%02X%02X\n", name, x, y, unsigned(bgra >> 16 & 0xFF), unsigned(bgra >> 8 & 0xFF),
           unsigned(bgra & 0xFF), unsigned(bgra >> 24));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2) {
    fprintf(stderr, "usage: brandprobe.exe FILE [X Y]...\n");
    return 2;
  }
  if (!PrintVersion(argv[1]) || !PrintRunLevel(argv[1])) return 1;
  HICON large = nullptr, small = nullptr;
  if (ExtractIconExA(argv[1], 0, &large, &small, 1) == 0 || !large || !small) {
    fprintf(stderr, "ExtractIconExA found no icon\n");
    return 1;
  }
  bool ok = PrintIcon(large, "large", argc, argv) && PrintIcon(small, "small", argc, argv);
  DestroyIcon(large);
  DestroyIcon(small);
  HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    fprintf(stderr, "LoadLibraryExA failed: %lu\n", GetLastError());
    return 1;
  }
  for (int size : {32, 16}) {
    if (!ok) break;
    HICON icon = GroupIcon(module, size);
    ok = PrintIcon(icon, size == 32 ? "32" : "16", argc, argv);
    if (icon) DestroyIcon(icon);
  }
  FreeLibrary(module);
  return ok ? 0 : 1;
}
