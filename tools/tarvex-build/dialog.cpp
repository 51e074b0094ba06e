// The status line's title in the main dialog's template, read and rewritten.
//
// Format notes (Win32 DLGTEMPLATE and DLGITEMTEMPLATE, the classic form
// that a DIALOG statement compiles to):
// - the header: DWORD style, DWORD extended style, WORD count of controls,
//   four WORDs x, y, cx, cy; then the menu and the window class, each a
//   sz_Or_Ord, and the caption, a NUL-terminated UTF-16 string; with
//   DS_SETFONT in the style, a WORD point size and the face name follow;
// - sz_Or_Ord: the WORD 0 for none, 0xFFFF and a WORD ordinal, or a
//   NUL-terminated UTF-16 string;
// - each control starts on a DWORD boundary (from the template's start):
//   DWORD style, DWORD extended style, four WORDs, a WORD id, the class and
//   the title (sz_Or_Ord each), then a WORD count of creation data bytes
//   and those bytes;
// - an extended template (DLGTEMPLATEEX) starts with the WORDs 1, 0xFFFF.
// The dialog manager reads exactly this much: bytes after the last control
// are never looked at, which is what makes room for a longer title there.
#include "dialog.h"

#include <cstdio>

#include "resource.h"
#include "versioninfo.h"
#include "zipformat.h"

namespace {

constexpr size_t HeaderFixed = 18, ItemFixed = 18, ItemIdAt = 16;
constexpr uint32_t DsSetFont = 0x40;
constexpr uint16_t OrdinalMark = 0xFFFF;

// A walk over the template that fails softly at its end.
struct Reader {
  const std::vector<uint8_t>& data;
  size_t at = 0;
  bool ok = true;

  uint16_t Word() {
    if (!ok || at > data.size() || data.size() - at < 2) return ok = false, 0;
    uint16_t v = Zip::Get16(&data[at]);
    at += 2;
    return v;
  }
  void Skip(size_t n) {
    if (at > data.size() || data.size() - at < n) ok = false;
    else at += n;
  }
  void String() {
    while (ok && Word() != 0) {
    }
  }
  void NameOrOrdinal() {
    if (at + 2 <= data.size() && Zip::Get16(&data[at]) == OrdinalMark) return Skip(4);
    String();
  }
  void AlignDword() {
    at = (at + 3) & ~size_t(3);
    if (at > data.size()) ok = false;
  }
};

// Where the parts of a template lie.
struct Layout {
  size_t headerEnd = 0;
  struct Item {
    size_t start, titleAt, titleEnd, end;  // the title as its sz_Or_Ord, terminator included
    uint16_t id;
  };
  std::vector<Item> items;
};

bool Parse(const std::vector<uint8_t>& dialog, Layout& layout, std::string& error) {
  Reader r{dialog};
  if (dialog.size() >= 4 && Zip::Get16(&dialog[0]) == 1 && Zip::Get16(&dialog[2]) == OrdinalMark) {
    error = "its main dialog is an extended template (DIALOGEX), not the classic one";
    return false;
  }
  r.Skip(8);
  const uint32_t style = dialog.size() >= 4 ? Zip::Get32(&dialog[0]) : 0;
  const uint16_t count = r.Word();
  r.Skip(HeaderFixed - 10);
  r.NameOrOrdinal();  // menu
  r.NameOrOrdinal();  // window class
  r.String();         // caption
  if (style & DsSetFont) {
    r.Word();
    r.String();
  }
  layout.headerEnd = r.at;
  for (uint16_t i = 0; i < count && r.ok; ++i) {
    r.AlignDword();
    Layout::Item item{r.at, 0, 0, 0, 0};
    r.Skip(ItemFixed);
    if (r.ok) item.id = Zip::Get16(&dialog[item.start + ItemIdAt]);
    r.NameOrOrdinal();  // class
    item.titleAt = r.at;
    r.NameOrOrdinal();
    item.titleEnd = r.at;
    r.Skip(r.Word());   // creation data
    item.end = r.at;
    layout.items.push_back(item);
  }
  if (!r.ok) {
    error = "its main dialog's template is cut short";
    return false;
  }
  return true;
}

// The status line among the controls, or null with *error.
const Layout::Item* StatusLine(const std::vector<uint8_t>& dialog, const Layout& layout, std::string& error) {
  for (const Layout::Item& item : layout.items) {
    if (item.id != IDC_MAIN_STATUS) continue;
    if (item.titleEnd - item.titleAt >= 2 && Zip::Get16(&dialog[item.titleAt]) == OrdinalMark) break;
    return &item;
  }
  error = "its main dialog has no status line (control " + std::to_string(IDC_MAIN_STATUS) + ") with a text";
  return nullptr;
}

}  // namespace

std::string BannerProblem(const std::string& banner) {
  std::u16string wide;
  if (!Utf8ToUtf16(banner, wide)) return "the banner is not valid UTF-8";
  for (size_t i = 0; i < banner.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(banner[i]);
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      return "the banner contains the control character " + std::string(hex) + " at byte " + std::to_string(i) +
             "; it is one line of the status line";
    }
  }
  if (wide.size() > BannerRoom)
    return "the banner is " + std::to_string(wide.size()) + " characters in UTF-16, " +
           std::to_string(wide.size() - BannerRoom) + " over the limit of " + std::to_string(BannerRoom);
  return "";
}

bool ReadBanner(const std::vector<uint8_t>& dialog, std::u16string& banner, std::string& error) {
  Layout layout;
  if (!Parse(dialog, layout, error)) return false;
  const Layout::Item* status = StatusLine(dialog, layout, error);
  if (!status) return false;
  banner.clear();
  for (size_t at = status->titleAt; at + 2 < status->titleEnd; at += 2) banner += char16_t(Zip::Get16(&dialog[at]));
  return true;
}

bool SetBanner(std::vector<uint8_t>& dialog, const std::u16string& banner, std::string& error) {
  Layout layout;
  if (!Parse(dialog, layout, error)) return false;
  const Layout::Item* status = StatusLine(dialog, layout, error);
  if (!status) return false;
  std::vector<uint8_t> out(dialog.begin(), dialog.begin() + long(layout.headerEnd));
  auto copy = [&](size_t from, size_t to) { out.insert(out.end(), dialog.begin() + long(from), dialog.begin() + long(to)); };
  for (const Layout::Item& item : layout.items) {
    while (out.size() % 4) out.push_back(0);
    if (&item != status) {
      copy(item.start, item.end);
      continue;
    }
    copy(item.start, item.titleAt);
    for (char16_t c : banner) Zip::Put16(out, uint16_t(c));
    Zip::Put16(out, 0);
    copy(item.titleEnd, item.end);
  }
  dialog.swap(out);
  return true;
}
