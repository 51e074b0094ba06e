// The requested execution level of an application manifest, found and
// rewritten in place.
//
// Format notes (XML 1.0 and Windows' application manifests):
// - blanks are space, tab, CR and LF (the S production); any number of them
//   may stand between attributes and before "/>" or ">";
// - an attribute value is quoted with ' or " and holds no "<", so a scan for
//   "<" never starts inside one; ">" may appear in a value;
// - comments (<!-- -->), processing instructions (<? ?>) and CDATA sections
//   hold text that looks like markup and are skipped whole;
// - the element is requestedExecutionLevel in trustInfo/security/
//   requestedPrivileges; manifests written by other tools may give it a
//   namespace prefix ("asmv3:requestedExecutionLevel").
#include "manifest.h"

#include <string.h>

#include <algorithm>

namespace {

constexpr char ElementName[] = "requestedExecutionLevel";
constexpr char LevelName[] = "level";

bool Blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when text holds the bytes of s at.
bool At(const std::vector<uint8_t>& text, size_t at, const char* s) {
  size_t length = strlen(s);
  return at <= text.size() && length <= text.size() - at && memcmp(text.data() + at, s, length) == 0;
}

// The offset just past the first close at or after from, or npos.
size_t Past(const std::vector<uint8_t>& text, size_t from, const char* close) {
  for (size_t at = from; at < text.size(); ++at)
    if (At(text, at, close)) return at + strlen(close);
  return std::string::npos;
}

struct ValueRange {
  size_t at = 0, end = 0;  // the value's bytes; the closing quote is at end
};

// Reads the attributes of a start tag from at (just past its name) to its
// ">" or "/>", and finds the level attribute. False when the tag breaks off
// or an attribute is not name="value".
bool FindLevelIn(const std::vector<uint8_t>& text, size_t at, std::optional<ValueRange>& level) {
  const size_t n = text.size();
  for (;;) {
    while (at < n && Blank(text[at])) ++at;
    if (at >= n) return false;
    if (text[at] == '>' || At(text, at, "/>")) return true;
    size_t nameAt = at;
    while (at < n && !Blank(text[at]) && text[at] != '=' && text[at] != '>' && text[at] != '/') ++at;
    std::string name(text.begin() + long(nameAt), text.begin() + long(at));
    while (at < n && Blank(text[at])) ++at;
    if (name.empty() || at >= n || text[at] != '=') return false;
    ++at;
    while (at < n && Blank(text[at])) ++at;
    if (at >= n || (text[at] != '"' && text[at] != '\'')) return false;
    const uint8_t quote = text[at++];
    ValueRange value;
    value.at = at;
    while (at < n && text[at] != quote) ++at;
    if (at >= n) return false;
    value.end = at++;
    if (name == LevelName) {
      if (level) return false;  // twice in one tag: no well-formed XML
      level = value;
    }
  }
}

}  // namespace

const ElevationLevel& LevelOf(Elevation elevation) {
  for (const ElevationLevel& l : ElevationLevels)
    if (l.elevation == elevation) return l;
  return ElevationLevels[0];
}

std::optional<Elevation> ElevationOption(const std::string& value) {
  for (const ElevationLevel& l : ElevationLevels)
    if (value == l.option) return l.elevation;
  return std::nullopt;
}

bool FindLevelAttribute(const std::vector<uint8_t>& manifest, LevelAttribute& found, std::string& error) {
  found = LevelAttribute();
  const size_t n = manifest.size();
  int elements = 0;
  std::optional<ValueRange> level;
  for (size_t at = 0; at < n;) {
    if (manifest[at] != '<') {
      ++at;
      continue;
    }
    size_t skipped = At(manifest, at, "<!--")        ? Past(manifest, at + 4, "-->")
                     : At(manifest, at, "<![CDATA[") ? Past(manifest, at + 9, "]]>")
                     : At(manifest, at, "<?")        ? Past(manifest, at + 2, "?>")
                     : At(manifest, at, "<!") || At(manifest, at, "</") ? Past(manifest, at + 2, ">")
                                                                        : 0;
    if (skipped == std::string::npos) break;  // cut short: nothing more to find
    if (skipped) {
      at = skipped;
      continue;
    }
    // A start tag: its name, and the part after the last ":" of it.
    size_t nameAt = ++at;
    while (at < n && !Blank(manifest[at]) && manifest[at] != '>' && manifest[at] != '/') ++at;
    std::string name(manifest.begin() + long(nameAt), manifest.begin() + long(at));
    if (name.substr(name.rfind(':') + 1) != ElementName) continue;
    if (++elements > 1) {
      error = std::string("it has more than one ") + ElementName + " element";
      return false;
    }
    if (!FindLevelIn(manifest, at, level)) {
      error = std::string("its ") + ElementName + " element is damaged";
      return false;
    }
  }
  if (!elements) {
    error = std::string("it has no ") + ElementName + " element";
    return false;
  }
  if (!level) {
    error = std::string("its ") + ElementName + " element has no " + LevelName + " attribute";
    return false;
  }
  const std::string value(manifest.begin() + long(level->at), manifest.begin() + long(level->end));
  const ElevationLevel* known = nullptr;
  for (const ElevationLevel& l : ElevationLevels)
    if (value == l.manifest) known = &l;
  if (!known) {
    error = "its level \"" + value + "\" is none of";
    for (const ElevationLevel& l : ElevationLevels) error += std::string(" ") + l.manifest;
    return false;
  }
  size_t end = level->end + 1;  // past the closing quote
  while (end < n && Blank(manifest[end])) ++end;
  found.elevation = known->elevation;
  found.valueAt = level->at;
  found.span = end - level->at;
  found.separated = end < n && manifest[end] != '/' && manifest[end] != '>';
  return true;
}

bool SetElevation(std::vector<uint8_t>& manifest, Elevation elevation, std::string& error) {
  LevelAttribute found;
  if (!FindLevelAttribute(manifest, found, error)) return false;
  const std::string value = LevelOf(elevation).manifest;
  // The span holds the value, its quote and, before another attribute, one blank.
  const size_t kept = 1 + (found.separated ? 1 : 0);
  const size_t room = found.span < kept ? 0 : found.span - kept;
  if (value.size() > room) {
    error = "its level has room for " + std::to_string(room) + " characters, and " + value + " has " +
            std::to_string(value.size()) + " (a stub keeps blanks after the level for the longest one)";
    return false;
  }
  const uint8_t quote = manifest[found.valueAt - 1];  // the opening one: the closing one is the same
  std::vector<uint8_t> span(value.begin(), value.end());
  span.push_back(quote);
  span.resize(found.span, ' ');
  std::copy(span.begin(), span.end(), manifest.begin() + long(found.valueAt));
  return true;
}
