// The version information of a self-extractor: the RT_VERSION resource
// (VS_VERSIONINFO) whose strings Windows shows in the file's Properties and
// hands to installers' inventories, SmartScreen and anti-virus reports, and
// whose VS_FIXEDFILEINFO holds the numeric file and product versions.
//
// The stub carries a VS_VERSIONINFO with its own defaults, padded with zero
// bytes to the room that the largest one this module writes needs, so that
// the builder can replace it in place. VersionKeys is the one table of the
// keys and their room: scripts/make-versioninfo.py reads it from this file
// to generate the stub's resource.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

struct VersionKey {
  const char* name;  // the StringTable key, as Windows looks it up
  size_t room;       // UTF-16 code units, without the terminator
};

// The strings, in the order they are written.
constexpr VersionKey VersionKeys[] = {
    {"CompanyName", 63},
    {"FileDescription", 127},
    {"FileVersion", 31},
    {"LegalCopyright", 127},
    {"OriginalFilename", 63},
    {"ProductName", 63},
    {"ProductVersion", 31},
    {"Comments", 127},
};

// Keys of VS_FIXEDFILEINFO's numbers, "1.2.3.4" (one to four parts of 0-65535).
constexpr const char* FileVersionNumberKey = "FileVersionNumber";
constexpr const char* ProductVersionNumberKey = "ProductVersionNumber";

// The string table's language and code page: U.S. English, Unicode (1200).
// VerQueryValue finds the strings under "\StringFileInfo\040904B0\".
constexpr uint16_t VersionLanguage = 0x0409, VersionCodePage = 1200;

// A version as VS_FIXEDFILEINFO holds it: four 16-bit parts, high first.
struct VersionNumber {
  uint16_t part[4] = {0, 0, 0, 0};
  std::string Text() const;  // "1.2.3.4"
};
// "1", "1.2", "1.2.3" or "1.2.3.4", each part 0-65535; none otherwise.
std::optional<VersionNumber> ParseVersionNumber(const std::string& text);
// The number that a version string starts with ("2.1 beta" gives 2.1.0.0),
// for the fixed numbers when only the string is given.
std::optional<VersionNumber> LeadingVersionNumber(const std::string& text);

// What the resource holds: strings by key (UTF-8 here, UTF-16 in the
// resource) and the two numbers.
struct VersionInfo {
  std::map<std::string, std::string> strings;
  VersionNumber fileVersion, productVersion;
};

// Settings given as KEY=VALUE over the stub's own version information: a
// string key sets its string (an empty value removes it), and FileVersion
// and ProductVersion also set their number when they start with one, unless
// FileVersionNumber or ProductVersionNumber name it. Keys are matched
// without regard to case. False with *error: an unknown key, a text that is
// not UTF-8 or holds a control character, one over its room (by how many
// characters), or a number that is not one.
bool ApplyVersionSettings(const std::vector<std::pair<std::string, std::string>>& settings, VersionInfo& info,
                          std::string& error);

// The value of the last setting of key (case not counting); none when key
// is not given.
std::optional<std::string> GivenVersionSetting(const std::vector<std::pair<std::string, std::string>>& settings,
                                               const std::string& key);
// settings and, after them, the settings that follow others when they are
// not given themselves: FileDescription follows ProductName; ProductVersion
// follows FileVersion, and ProductVersionNumber FileVersionNumber, when
// neither product key is given. An empty value, which removes a string, is
// not followed.
std::vector<std::pair<std::string, std::string>> WithFollowers(
    const std::vector<std::pair<std::string, std::string>>& settings);

// The VS_VERSIONINFO bytes (Windows' layout: WORD lengths, UTF-16 keys,
// 32-bit alignment) of info.
std::vector<uint8_t> BuildVersionResource(const VersionInfo& info);
// The bytes of the largest resource BuildVersionResource makes, every key
// at its full room: what the stub reserves.
size_t VersionResourceRoom();
// Reads a VS_VERSIONINFO back (as list shows it); false when it is not one.
bool ParseVersionResource(const uint8_t* data, size_t size, VersionInfo& info);

// UTF-8 <-> UTF-16; false for text that is not UTF-8.
bool Utf8ToUtf16(const std::string& text, std::u16string& out);
std::string Utf16ToUtf8(const std::u16string& text);
