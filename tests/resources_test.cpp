// Checks the stub's compiled resources: the five dialog templates as the
// resource compiler actually emits them (every style bit, rectangle, id,
// class, text and the order of the controls, which is also the tab order),
// the zero bytes after the main dialog's last control (room for the
// longest banner), the icon MnIcon (two 32-bit images with alpha and AND
// masks that agree, drawn the same on every run), the version information
// (the stub's defaults and version, zero bytes after them up to the room
// the builder fills) and the manifest (asInvoker, and nothing that would
// swap the classic controls for themed ones).
//
// At test time the icon is drawn with scripts/make-icon.py, the version
// information written by scripts/make-versioninfo.py, the main dialog
// compiled and given its room by scripts/pad-dialog.py, and resources.rc is
// compiled with the cross toolchain's windres into a .res file, which is
// parsed here: DLGTEMPLATE / DLGITEMTEMPLATE, GRPICONDIR, BITMAPINFOHEADER
// and VS_VERSIONINFO.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "resource.h"

namespace {

// Win32 style bits (winuser.h), spelled out because the host has no
// <windows.h>.
constexpr uint32_t WsPopup = 0x80000000, WsChild = 0x40000000, WsVisible = 0x10000000, WsCaption = 0x00C00000,
                   WsBorder = 0x00800000, WsVscroll = 0x00200000, WsSysmenu = 0x00080000, WsGroup = 0x00020000,
                   WsTabstop = 0x00010000, WsMinimizebox = 0x00020000;
// With DsSetfont set, a template carries a font size and face name after its caption. All five
// expected dialogs have that bit, so the test reads both for each of them.
constexpr uint32_t DsModalframe = 0x80, DsSetfont = 0x40, Ds3dlook = 0x04, DsCenter = 0x800;
// These are button kinds, numbers held in the low bits of the style rather than flags, so a
// control takes at most one of them.
constexpr uint32_t BsDefpushbutton = 1, BsAutocheckbox = 3, BsGroupbox = 7, BsAutoradiobutton = 9;
constexpr uint32_t EsReadonly = 0x800, EsOemconvert = 0x400;
constexpr uint32_t LbsNotify = 1, LbsSort = 2, LbsMultiplesel = 8, LbsOwnerdrawfixed = 0x10, LbsHasstrings = 0x40,
                   LbsUsetabstops = 0x80;
constexpr uint32_t SsSimple = 0xB, SsNoprefix = 0x80;
// Both bits are in every expected control, also in the ones given in hex: 0x50010001 is Child |
// WsTabstop | BsDefpushbutton.
constexpr uint32_t Child = WsChild | WsVisible;

// One expected DLGITEMTEMPLATE. The test compares the controls one after the other, so their order
// in the table counts as much as their values.
struct Control {
  // The template stores the id in 16 bits. IdStatic is -1 here and 0xFFFF there, which the test
  // turns back by a signed cast.
  int id;
  // Written in capitals, the form in which ClassName returns a class.
  const char* className;
  const char* text;
  uint32_t style;
  // Dialog units, which scale with the dialog font, not pixels.
  int x, y, w, h;
};

struct Dialog {
  // In capitals, since it becomes the second half of the key under which ParseRes files the
  // template.
  const char* name;
  const char* caption;
  uint32_t style;
  uint32_t exStyle;
  int x, y, w, h;
  std::vector<Control> controls;
};

const uint32_t SelectStyle = WsPopup | WsVisible | WsCaption | WsSysmenu | DsModalframe | DsSetfont | Ds3dlook | DsCenter;
// Shared by the two lists of MAINDIALOG, which lie on the same rectangle; the work list adds
// LbsMultiplesel. The list of DLGSEL spells out its own style, because it is owner-drawn and has
// no LbsUsetabstops.
const uint32_t ListStyle = LbsNotify | LbsSort | LbsHasstrings | LbsUsetabstops | WsBorder | WsVscroll | WsTabstop;

// The templates as the dialogs expect them, with the control ids of
// resource.h that the dialog code uses; the bare hex values are the styles
// FILEEXIST and PASSWD are known by. The buttons that Enter and Esc stand
// for must have the ids Win32 sends for them.
constexpr int IdOk = 1, IdCancel = 2, IdStatic = -1;  // IDOK, IDCANCEL, IDC_STATIC
// A hex style can be split by hand: 0x90C800C0 is WsPopup | WsVisible | WsCaption | WsSysmenu |
// DsModalframe | DsSetfont. WsGroup and WsMinimizebox are the same bit, read as one on a control
// and as the other on a dialog. Of the three radio buttons only the first has WsGroup, which makes
// them one group where checking one clears the others.
const Dialog Expected[] = {
    {"MAINDIALOG", "Tarvex SFX32",
     WsPopup | WsVisible | WsCaption | WsSysmenu | WsMinimizebox | DsModalframe | DsSetfont | Ds3dlook | DsCenter, 0,
     19, 53, 285, 116,
     {
         {IdOk, "BUTTON", "&Start", Child | BsDefpushbutton | WsTabstop, 13, 24, 35, 19},
         {IDC_MAIN_DIRECTORY, "EDIT", "", Child | WsBorder | WsTabstop, 54, 5, 200, 12},
         {IDC_MAIN_BROWSE, "BUTTON", "...", Child | WsTabstop, 256, 5, 15, 12},
         {IDC_MAIN_WORKLIST, "LISTBOX", "", Child | ListStyle | LbsMultiplesel, 79, 24, 192, 44},
         {IDC_MAIN_SHOWLIST, "LISTBOX", "", Child | ListStyle, 79, 24, 192, 44},
         {IDC_MAIN_CONFIRM, "BUTTON", "&Confirm overwrite", Child | BsAutoradiobutton | WsGroup | WsTabstop, 20, 76,
          78, 9},
         {IDC_MAIN_OVERWRITE, "BUTTON", "&Overwrite", Child | BsAutoradiobutton, 109, 76, 54, 9},
         {IDC_MAIN_KEEP, "BUTTON", "&Don't overwrite", Child | BsAutoradiobutton, 180, 76, 69, 9},
         {IDC_MAIN_RUNCOMMAND, "BUTTON", "run", Child | BsAutocheckbox | WsTabstop, 13, 90, 255, 12},
         {IdCancel, "BUTTON", "C&lose", Child | WsTabstop, 13, 44, 35, 19},
         {IDC_MAIN_EXISTINGGROUP, "BUTTON", "Existing file(s) :", Child | BsGroupbox | WsGroup | WsTabstop, 13, 67,
          258, 22},
         {IDC_MAIN_DIRLABEL, "STATIC", "Extract to :", Child, 13, 7, 39, 8},
         {IDC_MAIN_STATUS, "EDIT", "Tarvex SFX32 - self-extracting archive",
          Child | WsBorder | EsReadonly | EsOemconvert, 0, 104, 285, 13},
         {IdStatic, "STATIC", "Files :", Child | WsGroup, 57, 24, 21, 11},
     }},
    {"FILEEXIST", "Confirm overwrite of...", 0x90C800C0, 0x1, 13, 19, 194, 56,
     {
         {IdOk, "BUTTON", "&Yes", 0x50010001, 43, 39, 50, 14},
         {IdCancel, "BUTTON", "&No", 0x50010000, 101, 39, 50, 14},
         {IDC_FILEEXIST_QUESTION, "EDIT", "", 0x50000805, 10, 4, 177, 14},
         {IDC_FILEEXIST_DONTASK, "BUTTON", "Don't &ask again", 0x50010003, 62, 22, 69, 12},
     }},
    {"PASSWD", "Enter password...", 0x90C008C4, 0, 6, 15, 157, 41,
     {
         {IDC_PASSWD_TEXT, "EDIT", "", 0x50810020, 5, 2, 146, 12},
         {IdOk, "BUTTON", "&Ok", 0x50010000, 52, 22, 54, 11},
     }},
    {"DLGSEL", "Select extract directory", SelectStyle, 0, 54, 13, 214, 115,
     {
         {IdOk, "BUTTON", "OK", Child | BsDefpushbutton | WsTabstop, 7, 98, 55, 14},
         {IdCancel, "BUTTON", "Cancel", Child | WsGroup | WsTabstop, 79, 98, 55, 14},
         {IDC_DLGSEL_NETWORK, "BUTTON", "&Network...", Child | WsGroup | WsTabstop, 151, 98, 55, 14},
         {IDC_DLGSEL_LIST, "LISTBOX", "",
          Child | LbsNotify | LbsSort | LbsOwnerdrawfixed | LbsHasstrings | WsVscroll | WsBorder | WsGroup | WsTabstop,
          7, 35, 200, 63},
         {IDC_DLGSEL_PATH, "STATIC", "", Child | SsSimple | SsNoprefix | WsBorder | WsGroup, 7, 16, 150, 15},
         {IDC_DLGSEL_LABEL, "STATIC", "Current directory :", Child, 7, 3, 160, 9},
         {IDC_DLGSEL_NEW, "BUTTON", "New...", Child | WsTabstop, 159, 16, 47, 15},
     }},
    {"DLGNEW", "Create subdirectory", SelectStyle, 0, 233, 200, 163, 83,
     {
         {IdStatic, "STATIC", "Current directory :", Child | WsGroup, 7, 5, 74, 9},
         {IDC_DLGNEW_PATH, "STATIC", "Text", Child | WsBorder | WsGroup, 3, 16, 156, 15},
         {IdStatic, "STATIC", "New subdirectory :", Child | WsGroup, 7, 37, 114, 9},
         {IDC_DLGNEW_NAME, "EDIT", "", Child | WsBorder | WsTabstop, 3, 48, 156, 15},
         {IdOk, "BUTTON", "OK", Child | BsDefpushbutton | WsTabstop, 51, 67, 50, 14},
         {IdCancel, "BUTTON", "Cancel", Child | WsTabstop, 106, 67, 50, 14},
     }},
};

// ---- reading a .res file ----------------------------------------------------------

std::vector<uint8_t> ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty vector and no error here; the callers notice it by
  // what they then fail to find.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A cursor over little-endian data. A read past the end returns 0 and clears ok, which stays
// false, so a caller can read several fields and check once.
struct Reader {
  // Only a reference: the vector must outlive the reader.
  const std::vector<uint8_t>& data;
  size_t pos;
  bool ok = true;

  uint16_t Word() {
    // The comma expression clears ok and returns 0. The position stays where it is, so later word
    // reads fail as well.
    if (pos + 2 > data.size()) return ok = false, 0;
    // Low byte first: the bytes 34 12 give 0x1234.
    uint16_t v = data[pos] | data[pos + 1] << 8;
    pos += 2;
    return v;
  }
  uint32_t Dword() {
    // The low half is read in a statement of its own, since the two operands of | may be evaluated
    // in either order and each call moves the position.
    uint32_t low = Word();
    return low | static_cast<uint32_t>(Word()) << 16;
  }
  // A UTF-16 string up to its NUL (resource texts here are ASCII).
  std::string Text() {
    std::string s;
    // A failed read returns 0 as well, so text without a terminator ends the loop with ok false.
    // The cast keeps the low byte of each unit.
    for (uint16_t c; ok && (c = Word()) != 0;) s += static_cast<char>(c);
    return s;
  }
  // sz_Or_Ord: 0xFFFF and an ordinal, written as "#n", or a string.
  std::string NameOrOrdinal() {
    // Looks ahead without moving, so that a string is read from its first unit. An empty menu,
    // class or text is a single zero word and comes back as "".
    if (pos + 2 <= data.size() && data[pos] == 0xFF && data[pos + 1] == 0xFF) {
      Word();
      // The number is written in decimal: FFFF 0005 becomes "#5", FFFF 0080 becomes "#128".
      return "#" + std::to_string(Word());
    }
    return Text();
  }
  // Rounds up to a multiple of 4 counted from the start of the data, not from the current
  // structure: 5 becomes 8, and 8 stays 8. The result may lie past the end, where the next read
  // fails.
  void Align4() { pos = (pos + 3) & ~size_t(3); }
};

// Resources keyed by "type/name", e.g. "#5/MAINDIALOG" for a dialog.
std::map<std::string, std::vector<uint8_t>> ParseRes(const std::vector<uint8_t>& file) {
  // If two entries share type and name, the later one replaces the earlier, as the key leaves out
  // the language.
  std::map<std::string, std::vector<uint8_t>> out;
  Reader r{file, 0};
  while (r.ok && r.pos + 8 <= file.size()) {
    size_t start = r.pos;
    uint32_t dataSize = r.Dword();
    uint32_t headerSize = r.Dword();
    std::string type = r.NameOrOrdinal();
    std::string name = r.NameOrOrdinal();
    // The header size counts from the start of the entry and includes the two size fields, so this
    // also steps over the header fields behind the name that are not read here.
    size_t body = start + headerSize;
    // A truncated entry ends the parse; the entries before it are kept.
    if (!r.ok || body + dataSize > file.size()) break;
    // A 32-bit .res file begins with an empty entry of type 0 that marks the format and is no
    // resource.
    if (type != "#0") out[type + "/" + name].assign(file.begin() + body, file.begin() + body + dataSize);
    r.pos = body + dataSize;
    // Entries start at 4-byte boundaries: data ending at 105 is followed by an entry at 108.
    // Without this step the padding would be read as the next size.
    r.Align4();
  }
  return out;
}

// A template names the standard window classes by ordinal, 0x80 for a button and so on; the keys
// are decimal because NameOrOrdinal writes them so. A class given as a string is put in capitals,
// so either form compares equal to the table.
std::string ClassName(const std::string& raw) {
  static const std::map<std::string, std::string> Atoms = {
      {"#128", "BUTTON"}, {"#129", "EDIT"}, {"#130", "STATIC"}, {"#131", "LISTBOX"}};
  auto atom = Atoms.find(raw);
  std::string name = atom != Atoms.end() ? atom->second : raw;
  // toupper is undefined for negative values, hence the cast through unsigned char.
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return name;
}

// The project's version, "1.1.0", as CMakeLists.txt declares it.
std::string ProjectVersion() {
  std::vector<uint8_t> text = ReadFile(std::string(SFX_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch m;
  std::string s(text.begin(), text.end());
  // Returns "" when the file is missing or has no such line, which the version test rejects. The
  // match points into s, so s has to be a named string that is still alive here.
  return std::regex_search(s, m, std::regex(R"(project\(\w+ VERSION ([0-9.]+))")) ? m[1].str() : "";
}

// ---- building the resources once for every test -----------------------------------------

class Resources : public ::testing::Environment {
 public:
  // Static, so that the tests can reach the results without the environment object. Stays empty
  // when a step of SetUp fails.
  static std::map<std::string, std::vector<uint8_t>> Compiled;
  static std::string Dir;
  // Empty means that every step succeeded. Each test asserts this first, so a missing tool is
  // reported by name and not as a missing resource.
  static std::string Error;

  void SetUp() override {
    char pattern[] = "/tmp/sfxres-XXXXXX";
    if (!mkdtemp(pattern)) {
      Error = "mkdtemp failed";
      return;
    }
    Dir = pattern;
    std::string source = SFX_SOURCE_DIR;
    std::string icon = "python3 " + source + "/scripts/make-icon.py " + Dir + "/MnIcon.ico";
    std::string version = "python3 " + source + "/scripts/make-versioninfo.py " + ProjectVersion() + " " + Dir + "/version.bin";
    std::string dialog = "i686-w64-mingw32-windres -I" + source + "/src -O res " + source + "/src/maindialog.rc " + Dir +
                         "/maindialog.res && python3 " + source + "/scripts/pad-dialog.py " + Dir + "/maindialog.res " + Dir +
                         "/maindialog.bin";
    std::string rc = "i686-w64-mingw32-windres -I" + source + "/src -I" + Dir + " -O res " + source +
                     "/src/resources.rc " + Dir + "/resources.res";
    if (system(icon.c_str()) != 0) Error = "make-icon.py failed";
    else if (system(version.c_str()) != 0) Error = "make-versioninfo.py failed";
    else if (system(dialog.c_str()) != 0) Error = "the main dialog (windres, pad-dialog.py) failed";
    else if (system(rc.c_str()) != 0) Error = "windres failed (is the mingw-w64 toolchain installed?)";
    else Compiled = ParseRes(ReadFile(Dir + "/resources.res"));
  }
  void TearDown() override {
    if (!Dir.empty()) system(("rm -rf " + Dir).c_str());
  }
};
std::map<std::string, std::vector<uint8_t>> Resources::Compiled;
std::string Resources::Dir;
std::string Resources::Error;
// The initializer runs before main, which registers the environment ahead of the test run.
// GoogleTest owns the object and deletes it.
const auto* const Registered = ::testing::AddGlobalTestEnvironment(new Resources);

// Takes a key such as "#16/#1" and returns null if there is no such resource. The pointer leads
// into Compiled and holds as long as that map is left unchanged.
const std::vector<uint8_t>* Find(const std::string& key) {
  auto found = Resources::Compiled.find(key);
  return found == Resources::Compiled.end() ? nullptr : &found->second;
}

// ---- dialog templates ------------------------------------------------------------

class DialogTemplate : public ::testing::TestWithParam<Dialog> {};

TEST_P(DialogTemplate, MatchesWhatTheDialogsExpect) {
  ASSERT_EQ(Resources::Error, "");
  const Dialog& want = GetParam();
  const std::vector<uint8_t>* data = Find(std::string("#5/") + want.name);
  ASSERT_NE(data, nullptr) << "no dialog named " << want.name << " (names are stored in capitals)";

  Reader r{*data, 0};
  // The fields are read strictly in sequence, so even those expected to be empty must be consumed.
  // An extended template (DLGTEMPLATEEX) begins differently and would fail at this first
  // comparison.
  EXPECT_EQ(r.Dword(), want.style) << std::hex << "dialog style";
  EXPECT_EQ(r.Dword(), want.exStyle) << "extended style";
  uint16_t count = r.Word();
  // Signed 16-bit values, as in the structure; the declarators are evaluated from left to right,
  // so the reads keep the order of the file.
  int16_t x = r.Word(), y = r.Word(), w = r.Word(), h = r.Word();
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{want.x, want.y, want.w, want.h}));
  EXPECT_EQ(r.NameOrOrdinal(), "") << "menu";
  EXPECT_EQ(r.NameOrOrdinal(), "") << "window class";
  EXPECT_EQ(r.Text(), want.caption);
  EXPECT_EQ(r.Word(), 8) << "font size";
  EXPECT_EQ(r.Text(), "MS Sans Serif");
  // Must hold before the loop, which walks the expected controls and would otherwise read past the
  // last real one or leave some unchecked.
  ASSERT_EQ(count, want.controls.size());

  for (const Control& c : want.controls) {
    SCOPED_TRACE(std::string(want.name) + " control " + std::to_string(c.id) + " \"" + c.text + "\"");
    // Each control starts at a 4-byte boundary, while the texts before it can end at any even
    // offset.
    r.Align4();
    EXPECT_EQ(r.Dword(), c.style) << std::hex << "style";
    EXPECT_EQ(r.Dword(), 0u) << "extended style";
    int16_t cx = r.Word(), cy = r.Word(), cw = r.Word(), ch = r.Word();
    EXPECT_EQ((std::vector<int>{cx, cy, cw, ch}), (std::vector<int>{c.x, c.y, c.w, c.h}));
    // The cast turns 0xFFFF into -1, the value of IdStatic.
    EXPECT_EQ(static_cast<int16_t>(r.Word()), c.id);
    EXPECT_EQ(ClassName(r.NameOrOrdinal()), c.className);
    EXPECT_EQ(r.NameOrOrdinal(), c.text);
    // With no creation data, the next control follows right after the padding. A nonzero count
    // would mean further bytes to skip.
    EXPECT_EQ(r.Word(), 0) << "creation data";
    // Reads past the end yield zeros, so this stops the loop instead of reporting mismatches for
    // all the remaining controls.
    ASSERT_TRUE(r.ok) << "template ends early";
  }
  EXPECT_LE(r.pos, data->size());
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogTemplate, ::testing::ValuesIn(Expected),
                         [](const ::testing::TestParamInfo<Dialog>& info) { return std::string(info.param.name); });

// The banner's limit, as the builder declares it (tools/tarvex-build/dialog.h).
size_t BannerRoom() {
  std::vector<uint8_t> text = ReadFile(std::string(SFX_SOURCE_DIR) + "/tools/tarvex-build/dialog.h");
  std::smatch m;
  std::string s(text.begin(), text.end());
  return std::regex_search(s, m, std::regex(R"(constexpr size_t BannerRoom = ([0-9]+);)")) ? std::stoul(m[1].str()) : 0;
}

// The dialog manager reads no further than the last control: the zero
// bytes after it let the builder write the status line's title (the banner)
// longer, two bytes a character, the control after it moving to its DWORD
// boundary (two bytes more at most).
TEST(MainDialog, ZeroBytesAfterTheLastControlHoldTheLongestBanner) {
  ASSERT_EQ(Resources::Error, "");
  const std::vector<uint8_t>* data = Find("#5/MAINDIALOG");
  ASSERT_NE(data, nullptr);
  Reader r{*data, 0};
  r.Dword();
  r.Dword();
  uint16_t count = r.Word();
  r.pos += 8;
  r.NameOrOrdinal();
  r.NameOrOrdinal();
  r.Text();
  r.Word();
  r.Text();
  std::string status;
  for (uint16_t i = 0; i < count; ++i) {
    r.Align4();
    r.pos += 16;
    int16_t id = static_cast<int16_t>(r.Word());
    r.NameOrOrdinal();
    std::string title = r.NameOrOrdinal();
    if (id == IDC_MAIN_STATUS) status = title;
    r.pos += r.Word();
  }
  ASSERT_TRUE(r.ok);
  ASSERT_FALSE(status.empty());
  const size_t room = BannerRoom();
  ASSERT_GT(room, status.size());
  ASSERT_LE(r.pos, data->size());
  EXPECT_GE(data->size() - r.pos, 2 * (room - status.size()) + 2) << "zero bytes after the last control";
  for (size_t at = r.pos; at < data->size(); ++at) ASSERT_EQ((*data)[at], 0) << "at " << at;
}

// ---- icon ----------------------------------------------------------------------

TEST(Icon, MnIconHoldsA32And16PixelImageIn32BitsWithAlphaAndMasks) {
  ASSERT_EQ(Resources::Error, "");
  // Type 14 is the icon group, a directory of the images; the images themselves are separate
  // resources of type 3.
  const std::vector<uint8_t>* group = Find("#14/MNICON");
  ASSERT_NE(group, nullptr) << "no icon group named MnIcon";
  Reader g{*group, 0};
  EXPECT_EQ(g.Word(), 0);
  EXPECT_EQ(g.Word(), 1) << "icon, not cursor";
  uint16_t count = g.Word();
  ASSERT_EQ(count, 2);

  std::vector<int> sizes;
  for (int i = 0; i < count; ++i) {
    // Width, height and colour count are single bytes, which Reader cannot read, so they are taken
    // by index; the step of 4 below also passes the reserved byte.
    int width = group->at(g.pos), height = group->at(g.pos + 1), colours = group->at(g.pos + 2);
    g.pos += 4;
    g.Word();  // planes
    uint16_t bits = g.Word();
    uint32_t bytes = g.Dword();
    // In a resource the directory entry ends with the id of the image, where an .ico file has a
    // file offset.
    uint16_t iconId = g.Word();
    SCOPED_TRACE("image " + std::to_string(width) + "x" + std::to_string(height));
    EXPECT_EQ(width, height);
    EXPECT_EQ(colours, 0) << "0: more than 256 colours";
    EXPECT_EQ(bits, 32);
    sizes.push_back(width);

    const std::vector<uint8_t>* image = Find("#3/#" + std::to_string(iconId));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->size(), bytes);
    Reader b{*image, 0};
    EXPECT_EQ(b.Dword(), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(static_cast<int32_t>(b.Dword()), width);
    EXPECT_EQ(static_cast<int32_t>(b.Dword()), 2 * height) << "XOR and AND bitmaps stacked";
    EXPECT_EQ(b.Word(), 1);
    EXPECT_EQ(b.Word(), 32) << "bits per pixel";
    EXPECT_EQ(b.Dword(), 0u) << "uncompressed";
    // Header, 32-bit XOR rows and 1-bit AND rows padded to 4 bytes: the
    // room of the builder's slot.
    size_t xorBytes = size_t(width) * height * 4;
    // Each mask row is padded to 32 bits: 32 pixels fill 4 bytes, and 16 pixels need 2 but also
    // take 4.
    size_t andStride = size_t((width + 31) / 32 * 4);
    // 40 + 4096 + 128 = 4264 bytes for the 32-pixel image and 40 + 1024 + 64 = 1128 for the
    // 16-pixel one. The pixel loop indexes without bounds checks and relies on this.
    ASSERT_EQ(image->size(), 40 + xorBytes + andStride * height);
    // Alpha and mask agree pixel for pixel (Windows draws with the one or
    // the other); some pixels are transparent, most are not.
    size_t transparent = 0;
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x) {
        // The highest bit is the leftmost pixel: x = 10 is in byte 1, shifted right by 5. A set
        // bit means transparent.
        bool masked = (*image)[40 + xorBytes + row * andStride + x / 8] >> (7 - x % 8) & 1;
        // A pixel is stored as blue, green, red, alpha, so alpha is the fourth byte.
        uint8_t alpha = (*image)[40 + (size_t(row) * width + x) * 4 + 3];
        // Only 0 and 0xFF pass: a half-transparent edge pixel would fail, as a one-bit mask cannot
        // express it.
        ASSERT_EQ(alpha, masked ? 0 : 0xFF) << "pixel " << x << " of row " << row << " from the bottom";
        transparent += masked;
      }
    EXPECT_GT(transparent, 0u);
    // Fewer than 512 of the 1024 pixels of the large image, fewer than 128 of the 256 of the small
    // one.
    EXPECT_LT(transparent, size_t(width) * height / 2);
  }
  EXPECT_EQ(sizes, (std::vector<int>{32, 16}));
}

TEST(Icon, DrawingIsReproducible) {
  ASSERT_EQ(Resources::Error, "");
  // Lies in the same temporary directory, so TearDown removes it too.
  std::string again = Resources::Dir + "/again.ico";
  ASSERT_EQ(system(("python3 " + std::string(SFX_SOURCE_DIR) + "/scripts/make-icon.py " + again).c_str()), 0);
  std::vector<uint8_t> first = ReadFile(Resources::Dir + "/MnIcon.ico");
  // Two unreadable files would both come back empty and compare equal.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, ReadFile(again));
}

// ---- version information -----------------------------------------------------------

// One block of a VS_VERSIONINFO: lengths, type, key, where value and
// children start.
struct VersionBlock {
  // Both are in bytes. The length covers header, key, value and children, but not the padding
  // after the block.
  size_t at, length;
  // The value length counts 16-bit characters when type is 1 (text) and bytes when it is 0
  // (binary).
  uint16_t valueLength, type;
  std::string key;
  // Offsets from the start of the whole resource, not of the block.
  size_t valueAt, childrenAt;
};

VersionBlock ReadVersionBlock(const std::vector<uint8_t>& data, size_t at) {
  Reader r{data, at};
  // A braced list is evaluated from left to right, so the calls read length, value length, type
  // and key in file order. Arguments in parentheses would not guarantee that.
  VersionBlock b{at, r.Word(), r.Word(), r.Word(), r.Text(), 0, 0};
  r.Align4();
  b.valueAt = r.pos;
  // For the root block the 6 header bytes and 32 bytes of key end at 38, the value starts at 40,
  // and after its 52 bytes the children start at 92.
  b.childrenAt = (b.valueAt + (b.type == 1 ? 2u * b.valueLength : b.valueLength) + 3) & ~size_t(3);
  return b;
}

// The children of a block, each at its 32-bit boundary.
std::vector<VersionBlock> Children(const std::vector<uint8_t>& data, const VersionBlock& parent) {
  std::vector<VersionBlock> out;
  // Goes on only while the three header words of another child fit into the parent.
  for (size_t at = parent.childrenAt; at + 6 <= parent.at + parent.length;) {
    out.push_back(ReadVersionBlock(data, at));
    // A length of 0 would leave the position unchanged and the loop would never end. That block is
    // still returned as the last one.
    if (out.back().length == 0) break;
    at = (at + out.back().length + 3) & ~size_t(3);
  }
  return out;
}

TEST(Version, HoldsTheStubsDefaultsAndItsVersionThenRoomToGrow) {
  ASSERT_EQ(Resources::Error, "");
  const std::vector<uint8_t>* data = Find("#16/#1");
  ASSERT_NE(data, nullptr) << "no version information with id 1";
  const std::string version = ProjectVersion();
  ASSERT_FALSE(version.empty());

  VersionBlock root = ReadVersionBlock(*data, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  EXPECT_EQ(root.valueLength, 52) << "VS_FIXEDFILEINFO";
  ASSERT_LT(root.length, data->size()) << "no room after the defaults";
  // Behind the structure only zeros: the room the builder writes into.
  for (size_t i = root.length; i < data->size(); ++i) ASSERT_EQ((*data)[i], 0) << "byte " << i;

  Reader fixed{*data, root.valueAt};
  EXPECT_EQ(fixed.Dword(), 0xFEEF04BDu) << "VS_FIXEDFILEINFO signature";
  fixed.Dword();
  uint32_t fileHigh = fixed.Dword(), fileLow = fixed.Dword(), productHigh = fixed.Dword(), productLow = fixed.Dword();
  // Two 16-bit parts per value: 0x00010001 and 0 give "1.1.0". The fourth part is dropped here,
  // and the file version's is checked on its own below.
  auto number = [](uint32_t high, uint32_t low) {
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16);
  };
  EXPECT_EQ(number(fileHigh, fileLow), version);
  EXPECT_EQ(number(productHigh, productLow), version);
  EXPECT_EQ(fileLow & 0xFFFF, 0u);

  std::map<std::string, std::string> strings;
  std::string translation;
  for (const VersionBlock& child : Children(*data, root)) {
    if (child.key == "StringFileInfo") {
      for (const VersionBlock& table : Children(*data, child)) {
        EXPECT_EQ(table.key, "040904B0") << "U.S. English, Unicode";
        for (const VersionBlock& s : Children(*data, table)) {
          Reader value{*data, s.valueAt};
          strings[s.key] = value.Text();
          // For "1.1.0" the stored length is 6.
          EXPECT_EQ(s.valueLength, strings[s.key].size() + 1) << s.key << ": characters with the terminator";
        }
      }
    } else if (child.key == "VarFileInfo") {
      for (const VersionBlock& var : Children(*data, child)) {
        Reader value{*data, var.valueAt};
        uint16_t language = value.Word(), codePage = value.Word();
        // The language is a number here and hex in the table key above: 1033 is 0x0409 and 1200 is
        // 0x04B0, so both name the same pair.
        translation = var.key + " " + std::to_string(language) + "/" + std::to_string(codePage);
      }
    }
  }
  // Comparing whole maps also catches a string too many, not just a missing or wrong one.
  EXPECT_EQ(strings, (std::map<std::string, std::string>{{"FileDescription", "Tarvex SFX32 self-extracting archive"},
                                                         {"FileVersion", version},
                                                         {"ProductName", "Tarvex SFX32"},
                                                         {"ProductVersion", version}}));
  EXPECT_EQ(translation, "Translation 1033/1200");
}

// ---- manifest --------------------------------------------------------------------

TEST(Manifest, AsksForTheInvokersRightsAndKeepsClassicControls) {
  ASSERT_EQ(Resources::Error, "");
  const std::vector<uint8_t>* manifest = Find("#24/#1");
  ASSERT_NE(manifest, nullptr) << "no manifest with id 1";
  std::string text(manifest->begin(), manifest->end());
  // A plain text search, so the attribute must be written with exactly this spacing and these
  // quotes.
  EXPECT_NE(text.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
  EXPECT_EQ(text.find("Common-Controls"), std::string::npos) << "themed controls would change every dialog";
  // A manifest asks for another version of a system library through a dependency element, so this
  // rules out more than the themed controls alone.
  EXPECT_EQ(text.find("<dependency"), std::string::npos);
}

}  // namespace
