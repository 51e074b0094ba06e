// VS_VERSIONINFO, written and read.
//
// Format notes (Win32 "Version Information" structures):
// - every block is WORD wLength (bytes of the block with its children, not
//   the padding after it), WORD wValueLength, WORD wType (1 text, 0 binary),
//   the key as NUL-terminated UTF-16, padding to a 32-bit boundary, the
//   value, then the children, each starting on a 32-bit boundary;
// - wValueLength counts bytes for binary values but UTF-16 code units
//   (with the terminator) for strings;
// - the root's value is VS_FIXEDFILEINFO (52 bytes); its children are
//   StringFileInfo (one StringTable keyed "040904B0": language, code page
//   in hex) and VarFileInfo with the "Translation" pair that Explorer uses
//   to find that table.
#include "versioninfo.h"

#include <string.h>
#include <strings.h>

#include <cstdio>

#include "zipformat.h"

namespace {

// Turns version settings into a Windows version resource and reads such a resource back. Settings
// are checked first, so the strings they store are valid UTF-8 and within each key's room when the
// builder converts them. The builder nests blocks in one growing buffer: each is opened with a
// blank length, filled, and closed once its children are complete. The reader walks the same
// nesting with bounds checks and fills the same structure. Text is UTF-8 in memory and UTF-16 in
// the resource, so both directions share the converters here.
constexpr uint32_t FixedSignature = 0xFEEF04BD;  // VS_FFI_SIGNATURE
constexpr uint32_t FixedStructVersion = 0x00010000;
constexpr uint32_t FixedFlagsMask = 0x3F;        // VS_FFI_FILEFLAGSMASK
constexpr uint32_t FixedOs = 0x00040004;         // VOS_NT_WINDOWS32
constexpr uint32_t FixedTypeApp = 1;             // VFT_APP
constexpr size_t FixedInfoSize = 52;
constexpr uint16_t TypeBinary = 0, TypeText = 1;
constexpr uint16_t MaxPart = 0xFFFF;

// Padding is counted from the start of the buffer, so the resource has to begin at offset 0 of out
// for its blocks to land on 32-bit boundaries.
void Align(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

void Utf16(std::vector<uint8_t>& out, const std::u16string& text) {
  for (char16_t c : text) Zip::Put16(out, uint16_t(c));
  Zip::Put16(out, 0);
}

// Starts a block at out's end (aligned): header and key; returns where it
// starts, for Close.
size_t Open(std::vector<uint8_t>& out, const char* key, uint16_t valueLength, uint16_t type) {
  // Padding goes in before start is taken, so it counts towards the enclosing block, which is
  // still open, and not towards the sibling already closed.
  Align(out);
  size_t start = out.size();
  // Placeholder for wLength, which Close fills in once the children are written.
  Zip::Put16(out, 0);
  Zip::Put16(out, valueLength);
  Zip::Put16(out, type);
  std::u16string wide;
  Utf8ToUtf16(key, wide);
  Utf16(out, wide);
  Align(out);
  return start;
}

// Patches the little-endian length at start. Call it before anything else is appended, innermost
// block first, or the length takes in a sibling. The field has 16 bits, so a block must stay
// within 65535 bytes.
void Close(std::vector<uint8_t>& out, size_t start) {
  size_t length = out.size() - start;
  out[start] = uint8_t(length);
  out[start + 1] = uint8_t(length >> 8);
}

// Packs two parts into one 32-bit word, the more significant part on top: 1.2 becomes 0x00010002.
uint32_t High(const VersionNumber& v) { return uint32_t(v.part[0]) << 16 | v.part[1]; }
uint32_t Low(const VersionNumber& v) { return uint32_t(v.part[2]) << 16 | v.part[3]; }

// The canonical spelling of a key, or none.
const char* KnownKey(const std::string& key) {
  // Matching ignores case but returns the table's own spelling, so later comparisons and map
  // lookups can be exact.
  for (const VersionKey& k : VersionKeys)
    if (strcasecmp(k.name, key.c_str()) == 0) return k.name;
  for (const char* k : {FileVersionNumberKey, ProductVersionNumberKey})
    if (strcasecmp(k, key.c_str()) == 0) return k;
  return nullptr;
}

// The limit in UTF-16 code units, without the terminator. The comparison is exact, so the key must
// already have been through KnownKey.
size_t RoomOf(const std::string& key) {
  for (const VersionKey& k : VersionKeys)
    if (key == k.name) return k.room;
  return 0;
}

// A reader over one block of a VS_VERSIONINFO.
struct Block {
  // Points into the caller's buffer, which must outlive the block. The offsets below count from
  // here.
  const uint8_t* data;
  size_t size;       // of the block (wLength, clipped to what is there)
  uint16_t valueLength, type;
  std::u16string key;
  size_t valueAt;    // offset of the value
  size_t childrenAt;
};

// Decodes one block's header and key and works out where its value and children start, reading
// nothing past available. False means that the header, the key or the start of the value does not
// fit.
bool ReadBlock(const uint8_t* data, size_t available, Block& b) {
  if (available < 6) return false;
  size_t length = Zip::Get16(data);
  if (length < 6 || length > available) return false;
  b.data = data;
  b.size = length;
  b.valueLength = Zip::Get16(data + 2);
  b.type = Zip::Get16(data + 4);
  b.key.clear();
  size_t at = 6;
  for (;;) {
    // The key must end within the block itself; without this check a missing terminator would run
    // the loop into the following data.
    if (at + 2 > length) return false;
    char16_t c = char16_t(Zip::Get16(data + at));
    at += 2;
    if (!c) break;
    b.key += c;
  }
  // Rounds up to a multiple of 4. "Translation" takes 24 bytes with its terminator, so at goes
  // from 30 to 32, and its 4-byte value puts childrenAt at 36.
  at = (at + 3) & ~size_t(3);
  b.valueAt = at;
  size_t valueBytes = b.type == TypeText ? size_t(b.valueLength) * 2 : b.valueLength;
  // A value length that overruns the block is cut to what is there rather than refused.
  if (at + valueBytes > length) valueBytes = at <= length ? length - at : 0;
  b.childrenAt = (at + valueBytes + 3) & ~size_t(3);
  // Rounding can carry at past the end of a block that stops right after its key. Open pads after
  // the key, so blocks written here pass even with no value.
  return at <= length;
}

// Calls each child of b in turn.
template <class F>
void ForChildren(const Block& b, F f) {
  for (size_t at = b.childrenAt; at < b.size;) {
    Block child;
    // An unreadable child ends the walk quietly, and the children before it have already been
    // handed to f. A child that is accepted has at least 6 bytes, so the loop always advances.
    if (!ReadBlock(b.data + at, b.size - at, child)) return;
    f(child);
    at = (at + child.size + 3) & ~size_t(3);
  }
}

}  // namespace

std::string VersionNumber::Text() const {
  return std::to_string(part[0]) + "." + std::to_string(part[1]) + "." + std::to_string(part[2]) + "." +
         std::to_string(part[3]);
}

// Takes one to four dot-separated decimal parts and nothing else: "1.2" passes and leaves the last
// two parts as VersionNumber initialises them, while "1.", "1..2", "65536" and a fifth part are
// refused.
std::optional<VersionNumber> ParseVersionNumber(const std::string& text) {
  VersionNumber v;
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t start = at;
    unsigned long value = 0;
    // Stopping at six digits keeps value far from overflow; a seventh digit then fails the test
    // for a dot below.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6)
      value = value * 10 + unsigned(text[at++] - '0');
    if (at == start || value > MaxPart) return std::nullopt;
    v.part[i] = uint16_t(value);
    if (at == text.size()) return v;
    if (text[at] != '.' || i == 3) return std::nullopt;
    ++at;
  }
  return std::nullopt;
}

// Takes the number at the front of free text: "1.2.3 beta" gives 1.2.3 and "10.0. x" gives 10.0.
// Text that starts with anything else, such as "v1", gives none.
std::optional<VersionNumber> LeadingVersionNumber(const std::string& text) {
  size_t end = 0;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
  while (end > 0 && text[end - 1] == '.') --end;
  return ParseVersionNumber(text.substr(0, end));
}

// Strict conversion: false at the first malformed sequence, with out holding what was converted
// before it.
bool Utf8ToUtf16(const std::string& text, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length; 0 marks a byte that cannot start one, such as a
    // stray continuation byte.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!n || i + n > text.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
      unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t >> 6) != 2) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, which becomes D83D
      // DE00.
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += n;
  }
  return true;
}

// Never fails, since the reader may meet damaged text: a surrogate without its partner becomes
// U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;  // a lone surrogate
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | cp >> 18);
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Applies settings in order, so the last one for a key wins. Strings go into info as they are met
// but numbers only after the loop, so a false return can leave earlier strings changed.
bool ApplyVersionSettings(const std::vector<std::pair<std::string, std::string>>& settings, VersionInfo& info,
                          std::string& error) {
  // Held back until every setting is seen, so that an explicit number beats the one read from the
  // text whichever comes first.
  std::optional<VersionNumber> fileNumber, productNumber, fileFromText, productFromText;
  for (const auto& [given, value] : settings) {
    const char* key = KnownKey(given);
    if (!key) {
      std::string known;
      for (const VersionKey& k : VersionKeys) known += std::string(known.empty() ? "" : ", ") + k.name;
      error = "unknown version information key \"" + given + "\"; the keys are " + known + ", " + FileVersionNumberKey +
              " and " + ProductVersionNumberKey;
      return false;
    }
    const std::string name = key;
    if (name == FileVersionNumberKey || name == ProductVersionNumberKey) {
      std::optional<VersionNumber> number = ParseVersionNumber(value);
      if (!number) {
        error = "the " + name + " \"" + value + "\" is no version number such as 1.2.3.4 (one to four parts of 0-65535)";
        return false;
      }
      (name == FileVersionNumberKey ? fileNumber : productNumber) = number;
      continue;
    }
    std::u16string wide;
    if (!Utf8ToUtf16(value, wide)) {
      error = "the " + name + " is not valid UTF-8";
      return false;
    }
    // Bytes of 0x80 and above pass, being parts of longer characters already validated.
    for (size_t i = 0; i < value.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(value[i]);
      if (c < 0x20 || c == 0x7F) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        error = "the " + name + " contains the control character " + std::string(hex) + " at byte " + std::to_string(i) +
                "; version strings are single lines of printable characters";
        return false;
      }
    }
    const size_t room = RoomOf(name);
    // Counted in UTF-16 code units, so a character beyond U+FFFF uses two of the room.
    if (wide.size() > room) {
      error = "the " + name + " is " + std::to_string(wide.size()) + " characters in UTF-16, " +
              std::to_string(wide.size() - room) + " over the limit of " + std::to_string(room);
      return false;
    }
    // An empty value removes the string, and the builder then writes no entry for it.
    if (value.empty())
      info.strings.erase(name);
    else
      info.strings[name] = value;
    // Text without a leading number yields none, which also cancels the number from an earlier
    // setting of the same key.
    if (name == "FileVersion") fileFromText = LeadingVersionNumber(value);
    if (name == "ProductVersion") productFromText = LeadingVersionNumber(value);
  }
  if (fileNumber || fileFromText) info.fileVersion = fileNumber ? *fileNumber : *fileFromText;
  if (productNumber || productFromText) info.productVersion = productNumber ? *productNumber : *productFromText;
  return true;
}

std::optional<std::string> GivenVersionSetting(const std::vector<std::pair<std::string, std::string>>& settings,
                                               const std::string& key) {
  std::optional<std::string> value;
  for (const auto& [given, text] : settings)
    if (strcasecmp(given.c_str(), key.c_str()) == 0) value = text;
  return value;
}

std::vector<std::pair<std::string, std::string>> WithFollowers(
    const std::vector<std::pair<std::string, std::string>>& settings) {
  // (leader, follower, unless one of these is given)
  struct Follower {
    const char* leader;
    const char* follower;
    const char* unless[2];
  };
  static const Follower Followers[] = {
      {"ProductName", "FileDescription", {"FileDescription", "FileDescription"}},
      {"FileVersion", "ProductVersion", {"ProductVersion", ProductVersionNumberKey}},
      {FileVersionNumberKey, ProductVersionNumberKey, {"ProductVersion", ProductVersionNumberKey}},
  };
  std::vector<std::pair<std::string, std::string>> out = settings;
  for (const Follower& f : Followers) {
    std::optional<std::string> leader = GivenVersionSetting(settings, f.leader);
    if (!leader || leader->empty()) continue;
    if (GivenVersionSetting(settings, f.unless[0]) || GivenVersionSetting(settings, f.unless[1])) continue;
    out.emplace_back(f.follower, *leader);
  }
  return out;
}

// Writes the blocks depth first. Strings come out in the order of VersionKeys, and one stored
// under another name is not written.
std::vector<uint8_t> BuildVersionResource(const VersionInfo& info) {
  std::vector<uint8_t> out;
  size_t root = Open(out, "VS_VERSION_INFO", uint16_t(FixedInfoSize), TypeBinary);
  // The thirteen 32-bit fields from here to the date make up exactly the FixedInfoSize bytes
  // declared for the root's value.
  Zip::Put32(out, FixedSignature);
  Zip::Put32(out, FixedStructVersion);
  Zip::Put32(out, High(info.fileVersion));
  Zip::Put32(out, Low(info.fileVersion));
  Zip::Put32(out, High(info.productVersion));
  Zip::Put32(out, Low(info.productVersion));
  Zip::Put32(out, FixedFlagsMask);
  Zip::Put32(out, 0);  // flags: no debug, pre-release or patched build
  Zip::Put32(out, FixedOs);
  Zip::Put32(out, FixedTypeApp);
  Zip::Put32(out, 0);  // subtype
  Zip::Put32(out, 0);  // date, high and low: none
  Zip::Put32(out, 0);

  size_t stringInfo = Open(out, "StringFileInfo", 0, TypeText);
  char tableKey[16];
  // Has to name the same language and code page as the Translation pair below, which is how the
  // table is found.
  snprintf(tableKey, sizeof tableKey, "%04X%04X", VersionLanguage, VersionCodePage);
  size_t table = Open(out, tableKey, 0, TypeText);
  for (const VersionKey& k : VersionKeys) {
    auto found = info.strings.find(k.name);
    if (found == info.strings.end()) continue;
    std::u16string wide;
    Utf8ToUtf16(found->second, wide);
    // The length is in code units with the terminator: "1.0" gives 4, though it takes 8 bytes.
    size_t entry = Open(out, k.name, uint16_t(wide.size() + 1), TypeText);
    Utf16(out, wide);
    Close(out, entry);
  }
  Close(out, table);
  Close(out, stringInfo);

  size_t varInfo = Open(out, "VarFileInfo", 0, TypeText);
  size_t translation = Open(out, "Translation", 4, TypeBinary);
  Zip::Put16(out, VersionLanguage);
  Zip::Put16(out, VersionCodePage);
  Close(out, translation);
  Close(out, varInfo);
  Close(out, root);
  return out;
}

// The largest resource that accepted settings can produce, measured by building one with every
// string at its limit. Each 'x' is one code unit, so padding and headers are counted exactly.
size_t VersionResourceRoom() {
  VersionInfo full;
  for (const VersionKey& k : VersionKeys) full.strings[k.name] = std::string(k.room, 'x');
  return BuildVersionResource(full).size();
}

// False when the root block is unreadable, has another key or carries a wrong signature; info is
// already reset in the last case. A root without the fixed part is accepted, and its version
// numbers stay at their defaults.
bool ParseVersionResource(const uint8_t* data, size_t size, VersionInfo& info) {
  Block root;
  if (!ReadBlock(data, size, root) || Utf16ToUtf8(root.key) != "VS_VERSION_INFO") return false;
  info = VersionInfo();
  if (root.valueLength >= FixedInfoSize && root.valueAt + FixedInfoSize <= root.size) {
    const uint8_t* fixed = data + root.valueAt;
    if (Zip::Get32(fixed) != FixedSignature) return false;
    auto number = [](uint32_t high, uint32_t low) {
      VersionNumber v;
      v.part[0] = uint16_t(high >> 16);
      v.part[1] = uint16_t(high);
      v.part[2] = uint16_t(low >> 16);
      v.part[3] = uint16_t(low);
      return v;
    };
    info.fileVersion = number(Zip::Get32(fixed + 8), Zip::Get32(fixed + 12));
    info.productVersion = number(Zip::Get32(fixed + 16), Zip::Get32(fixed + 20));
  }
  // Only string tables are read, whatever their language key; if a name occurs twice, the later
  // value replaces the earlier.
  ForChildren(root, [&](const Block& child) {
    if (Utf16ToUtf8(child.key) != "StringFileInfo") return;
    ForChildren(child, [&](const Block& table) {
      ForChildren(table, [&](const Block& entry) {
        std::u16string value;
        // Reads up to the terminator or the end of the block and does not rely on the recorded
        // value length.
        for (size_t at = entry.valueAt; at + 2 <= entry.size; at += 2) {
          char16_t c = char16_t(Zip::Get16(entry.data + at));
          if (!c) break;
          value += c;
        }
        info.strings[Utf16ToUtf8(entry.key)] = Utf16ToUtf8(value);
      });
    });
  });
  return true;
}
