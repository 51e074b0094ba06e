// Code-page conversion through iconv and the entry-name rules.
#include "names.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <string.h>

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "archive.h"

namespace {

// The locale's character set; the C locale's ASCII is widened to UTF-8,
// since build machines running with LANG=C still hold UTF-8 file names.
std::string LocaleCharset() {
  // nl_langinfo reports the locale the process has set; until setlocale is called that is the C
  // locale, so such a process gets UTF-8 here. "ANSI_X3.4-1968" is glibc's name for plain ASCII.
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || !*codeset || strcmp(codeset, "ANSI_X3.4-1968") == 0 || strcmp(codeset, "ASCII") == 0) return "UTF-8";
  return codeset;
}

void* OpenConverter(const std::string& to, const std::string& from) {
  // iconv_open takes the target first, then the source, and reports failure as iconv_t(-1), not
  // null. Mapping that to null lets the rest of the class test a converter as an ordinary pointer.
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  return cd == iconv_t(-1) ? nullptr : cd;
}

// Runs one whole conversion; false on the first unconvertible or invalid
// sequence, with its byte offset in *at.
bool Convert(void* converter, const std::string& in, std::string& out, size_t* at) {
  iconv_t cd = static_cast<iconv_t>(converter);
  // The descriptor is reused from call to call, so shift state left by an earlier text, perhaps
  // one that failed halfway, has to be reset first.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.clear();
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[1024];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    // iconv advances src and srcLeft itself. When the buffer fills it fails with E2BIG, and the
    // next round carries on from there with an emptied buffer.
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Appending comes before the error check, so after a failure out still holds the part
    // converted so far.
    out.append(buffer, size_t(dst - buffer));
    if (r == size_t(-1) && errno != E2BIG) {
      // srcLeft still counts the offending sequence: with 10 bytes in and 4 left, the offset is 6.
      if (at) *at = in.size() - srcLeft;
      return false;
    }
    // A converter that transliterates reports the count of irreversible
    // conversions; none is acceptable here.
    if (r != size_t(-1) && r > 0) {
      if (at) *at = in.size() - srcLeft;
      return false;
    }
  }
  // A null source makes iconv write whatever returns a stateful encoding to its initial state; for
  // stateless encodings this adds nothing.
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer, size_t(dst - buffer));
  return true;
}

}  // namespace

TextCodec::TextCodec(int codePage) : codePage_(codePage) {
  std::string target = "CP" + std::to_string(codePage);
  toAnsi_ = OpenConverter(target, LocaleCharset());
  fromUtf8_ = OpenConverter(target, "UTF-8");
  toUtf8_ = OpenConverter("UTF-8", target);
  // One missing converter is enough to set the error, yet those that did open stay open until the
  // destructor, which therefore checks each for null.
  if (!toAnsi_ || !fromUtf8_ || !toUtf8_) error_ = "code page " + std::to_string(codePage) + " is not known to this system's iconv";
}

TextCodec::~TextCodec() {
  for (void* cd : {toAnsi_, fromUtf8_, toUtf8_})
    if (cd) iconv_close(static_cast<iconv_t>(cd));
}

std::string TextCodec::Name() const {
  if (codePage_ >= 1250 && codePage_ <= 1258) return "Windows-" + std::to_string(codePage_);
  return "code page " + std::to_string(codePage_);
}

// Although const, the conversions change the state inside the shared iconv descriptors, so one
// codec must not be used from two threads at once.
bool TextCodec::ToAnsi(const std::string& text, std::string& out, std::string* why, bool utf8Source) const {
  size_t at = 0;
  void* converter = utf8Source ? fromUtf8_ : toAnsi_;
  if (converter && Convert(converter, text, out, &at)) return true;
  if (why) {
    if (!converter) {
      *why = error_;
    } else {
      // Name the character when it is valid UTF-8, else the byte.
      std::string shown;
      unsigned char lead = static_cast<unsigned char>(text[at]);
      // The lead byte gives the length: 0xC3 means 2 bytes. A stray continuation byte such as 0xA9
      // gets length 1, fails IsUtf8 and is reported in hex. substr stops at the end of the text,
      // so a cut-off sequence fails too.
      size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      shown = text.substr(at, len);
      if (!IsUtf8(shown)) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", lead);
        *why = std::string("byte ") + hex + " at offset " + std::to_string(at) + " is not valid in the locale's encoding";
      } else {
        *why = "\"" + shown + "\" cannot be represented in " + Name();
      }
    }
  }
  return false;
}

bool TextCodec::ToAnsiExactly(const std::string& utf8, std::string& out) const {
  std::string back;
  // out is filled before the round trip is compared, so its content means nothing when the result
  // is false.
  return fromUtf8_ && toUtf8_ && Convert(fromUtf8_, utf8, out, nullptr) && Convert(toUtf8_, out, back, nullptr) && back == utf8;
}

std::string TextCodec::ToUtf8(const std::string& ansi) const {
  std::string out;
  if (toUtf8_ && Convert(toUtf8_, ansi, out, nullptr)) return out;
  // Drops the partial result and starts again bytewise. One undecodable byte thus turns every
  // non-ASCII byte of the text into hex: 41 E9 becomes "A\xE9".
  out.clear();
  for (unsigned char c : ansi) {
    if (c < 0x80) {
      out += char(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Printable(const std::string& text) {
  std::string out;
  auto escape = [&out](unsigned char c) {
    char hex[8];
    snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      escape(c);
      escape(next);
      ++i;
    } else {
      out += char(c);
    }
  }
  return out;
}

bool TextCodec::IsUtf8(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Length 0 marks a byte that cannot start a sequence. The bound on i + len keeps the loop
    // below inside the text.
    if (len == 0 || i + len > n) return false;
    // Keeps the lead byte's payload bits; each continuation byte then adds six. C3 A9 gives 3,
    // then 3 << 6 | 0x29 = 0xE9. The overlong C0 80 gives 0 and is refused below.
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are invalid.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// ---- the code page mark ------------------------------------------------------

namespace {

// Where the comment's last line starts.
size_t LastLineStart(const std::string& comment) {
  size_t end = comment.size();
  while (end > 0 && (comment[end - 1] == '\n' || comment[end - 1] == '\r')) --end;
  // Searching from before the trailing breaks finds the break ahead of the last text: "a\nb\n"
  // gives end 3, a break at 1 and a start of 2.
  size_t newline = comment.find_last_of("\r\n", end == 0 ? std::string::npos : end - 1);
  return newline == std::string::npos ? 0 : newline + 1;
}

}  // namespace

std::string CommentWithCodePage(const std::string& comment, int codePage) {
  std::string kept = comment;
  // Only a well-formed mark is cut off; a malformed one counts as the user's text and stays. The
  // loop below then removes the break that stood before the mark, so repeated marking adds no
  // blank lines.
  if (CodePageInComment(kept)) kept.resize(LastLineStart(kept));
  while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
  return kept + (kept.empty() ? "" : "\n") + CodePageMark + std::to_string(codePage);
}

int CodePageInComment(const std::string& comment) {
  std::string line = comment.substr(LastLineStart(comment));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const size_t prefix = strlen(CodePageMark);
  // At most five digits are accepted, so value cannot exceed 99999 and the int cannot overflow.
  if (line.compare(0, prefix, CodePageMark) != 0 || line.size() == prefix || line.size() > prefix + 5) return 0;
  int value = 0;
  for (size_t i = prefix; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    value = value * 10 + (line[i] - '0');
  }
  return value;
}

// ---- name rules ---------------------------------------------------------------

namespace {

// The components of a name between its separators ("/", and "\\" where it
// counts as one), empty ones included; last tells the one at the end.
std::vector<std::pair<std::string_view, bool>> Components(const std::string& name, bool allowBackslash) {
  std::vector<std::pair<std::string_view, bool>> components;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(allowBackslash ? "/\\" : "/", start);
    if (end == std::string::npos) end = name.size();
    components.emplace_back(std::string_view(name.data() + start, end - start), end == name.size());
    start = end + 1;
  }
  return components;
}

}  // namespace

std::string RefusedNameProblem(const std::string& name, bool allowBackslash) {
  if (name.find(':') != std::string::npos) return "the name contains a drive or a colon";
  for (unsigned char c : name) {
    if (c < 0x20) return "the name contains a control character";
    if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return std::string("the name contains \"") + char(c) + "\", which Windows does not allow in file names";
  }
  for (const auto& [component, last] : Components(name, allowBackslash)) {
    if (component == "..") return "the name has a \"..\" component";
    if (!component.empty() && IsDeviceName(component.data(), component.data() + component.size())) return "the component \"" + std::string(component) + "\" is a DOS device name";
  }
  return std::string();
}

std::string NameProblem(const std::string& name, bool allowBackslash) {
  if (name.empty()) return "the name is empty";
  if (name.find('\0') != std::string::npos) return "the name contains a NUL byte";
  if (std::string refused = RefusedNameProblem(name, allowBackslash); !refused.empty()) return refused;
  if (name.size() > 255) return "the name is " + std::to_string(name.size()) + " bytes, " + std::to_string(name.size() - 255) + " over the limit of 255";
  if (name[0] == '/' || name[0] == '\\') return "the name is an absolute path";
  if (!allowBackslash && name.find('\\') != std::string::npos) return "the name contains a backslash, which the stub takes for a directory separator";
  bool first = true;
  for (const auto& [component, last] : Components(name, allowBackslash)) {
    if (component.empty() && !last && !first) return "the name has an empty component";
    if (component == ".") return "the name has a \".\" component";
    if (!component.empty() && (component.back() == '.' || component.back() == ' '))
      return "the component \"" + std::string(component) + "\" ends in a dot or a space, which Windows drops";
    first = false;
  }
  return std::string();
}

size_t PathRoomForName(size_t dirLength) {
  return dirLength + 1 >= MaxPathChars ? 0 : MaxPathChars - dirLength - 1;
}
