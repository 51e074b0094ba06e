// Build files through toml11, and the value checks shared with the command
// line.
#include "buildfile.h"

#include <errno.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

#include <toml.hpp>

#include "fd.h"
#include "manifest.h"

namespace {

// Windows ANSI code pages: Thai, the four East Asian double-byte ones, and
// the 125x family.
constexpr int EastAsianCodePages[] = {874, 932, 936, 949, 950};
// Both ends are accepted. This family is contiguous, so two comparisons replace a list.
constexpr int FirstWindowsCodePage = 1250, LastWindowsCodePage = 1258;
// Refused like other unknown pages, but named here so that it gets an explanation of its own.
constexpr int Utf8CodePage = 65001;

std::string Range(long low, long high) { return "a number from " + std::to_string(low) + " to " + std::to_string(high); }

// Presence decides, not the value: a false set in the upper layer replaces a true below it.
template <class T>
void Set(std::optional<T>& field, const std::optional<T>& top) {
  if (top) field = top;
}

// The whole build file, if it is a regular file within MaxBuildFileSize.
bool ReadBounded(const std::string& path, std::string& text, std::string& error) {
  FileDescriptor fd;
  struct stat st;
  std::string why;
  if (!OpenRegularFile(path, true, fd, st, why)) {
    error = "cannot read the build file " + path + ": " + why;
    return false;
  }
  const std::string bound = "more than the " + std::to_string(MaxBuildFileSize / 1024) +
                            " KiB a build file may hold (one holds a few hundred bytes)";
  if (uint64_t(st.st_size) > MaxBuildFileSize) {
    error = path + ": " + std::to_string(st.st_size) + " bytes, " + bound;
    return false;
  }
  // One byte more than the bound tells a file that grew since.
  text.assign(MaxBuildFileSize + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(fd.Get(), &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read the build file " + path + ": " + strerror(errno);
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (got > MaxBuildFileSize) {
    error = path + ": grew while being read, to " + bound;
    return false;
  }
  text.resize(got);
  return true;
}

// The index of the last character of the string that starts at text[i]
// (basic "...", literal '...', or either as a multi-line string of three
// quotes); line counts the line breaks inside. An unterminated string runs
// to the end of its line (or of the text, multi-line), where the parser
// then finds the error.
size_t StringEnd(const std::string& text, size_t i, size_t& line) {
  const char quote = text[i];
  const bool basic = quote == '"';
  const bool multiLine = text.compare(i, 3, std::string(3, quote)) == 0;
  size_t at = i + (multiLine ? 3 : 1);
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c == '\n') {
      if (!multiLine) return at - 1;
      ++line;
    } else if (basic && c == '\\') {
      if (at + 1 < text.size() && text[at + 1] == '\n') ++line;
      ++at;
    } else if (c == quote && (!multiLine || text.compare(at, 3, std::string(3, quote)) == 0)) {
      if (!multiLine) return at;
      // Up to two quotes of the content may stand right before the closing three.
      size_t run = 3;
      while (run < 5 && at + run < text.size() && text[at + run] == quote) ++run;
      return at + run - 1;
    }
  }
  return text.size() - 1;
}

// The line of a TOML text where it first nests deeper than limit, or 0.
// Each array, table and dotted part of a key is a level (see
// MaxBuildFileNesting); strings and comments are stepped over, so that
// brackets in them do not count.
size_t LineNestedBeyond(const std::string& text, int limit) {
  std::vector<char> open;   // '[' or '{' of each array and inline table open here
  std::vector<int> levels;  // the level of each one's contents
  int tableLevel = 1;       // the level of the keys under the last [header]
  int level = 0;            // of the key or value being read
  bool lineStart = true;    // outside arrays and inline tables, at a new line
  bool inKey = false;
  size_t line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      if (open.empty()) {
        lineStart = true;
        inKey = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
      continue;
    }
    if (lineStart && c == '[') {
      // [a.b] puts its keys at 1 + its parts; [[a.b]], an array of tables, one further.
      lineStart = false;
      bool arrayOfTables = i + 1 < text.size() && text[i + 1] == '[';
      tableLevel = 2 + (arrayOfTables ? 1 : 0);
      for (++i; i < text.size() && text[i] != ']' && text[i] != '\n'; ++i) {
        if (text[i] == '"' || text[i] == '\'') i = StringEnd(text, i, line);
        else if (text[i] == '.') ++tableLevel;
        if (tableLevel > limit) return line;
      }
      if (tableLevel > limit) return line;
      if (i < text.size() && text[i] == '\n') --i;  // the line break is the loop's to count
      continue;
    }
    if (lineStart) {
      lineStart = false;
      inKey = true;
      level = tableLevel;
    }
    if (c == '"' || c == '\'') {
      i = StringEnd(text, i, line);
      continue;
    }
    if (inKey) {
      if (c == '.' && ++level > limit) return line;
      if (c == '=') inKey = false;
      if (c == '}' && !open.empty()) {  // an empty inline table
        open.pop_back();
        levels.pop_back();
        inKey = false;
      }
      continue;
    }
    if (c == '[' || c == '{') {
      if (++level > limit) return line;
      open.push_back(c);
      levels.push_back(level);
      inKey = c == '{';
    } else if ((c == ']' || c == '}') && !open.empty()) {
      open.pop_back();
      levels.pop_back();
    } else if (c == ',' && !open.empty()) {
      level = levels.back();
      inKey = open.back() == '{';
    }
  }
  return 0;
}

}  // namespace

void MakeSettings::Overlay(const MakeSettings& top) {
  if (!top.sources.empty()) sources = top.sources;
  Set(output, top.output);
  Set(stub, top.stub);
  if (top.password || top.passwordFile) {
    password = top.password;
    passwordFile = top.passwordFile;
  }
  Set(level, top.level);
  Set(codePage, top.codePage);
  Set(threads, top.threads);
  Set(quiet, top.quiet);
  Set(verbose, top.verbose);
  dryRun = dryRun || top.dryRun;
  Set(noDirEntries, top.noDirEntries);
  Set(followLinks, top.followLinks);
  Set(skipLinks, top.skipLinks);
  Set(utf8Names, top.utf8Names);
  Set(caption, top.caption);
  Set(command, top.command);
  Set(overwrite, top.overwrite);
  if (top.defaultDir || top.tempDir.value_or(false)) {
    defaultDir = top.defaultDir;
    tempDir = top.tempDir;
  }
  Set(hideRunChoice, top.hideRunChoice);
  Set(hideFileList, top.hideFileList);
  Set(hideOverwriteChoice, top.hideOverwriteChoice);
  exclude.insert(exclude.end(), top.exclude.begin(), top.exclude.end());
  include.insert(include.end(), top.include.begin(), top.include.end());
  Set(icon, top.icon);
  Set(elevation, top.elevation);
  Set(banner, top.banner);
  if (top.open || top.noPage.value_or(false)) {
    open = top.open;
    noPage = top.noPage;
  }
  versionInfo.insert(versionInfo.end(), top.versionInfo.begin(), top.versionInfo.end());
}

// Splits at the first "=", so the value may hold more of them: "A=B=C" gives "A" and "B=C". "A="
// gives an empty value, "=B" is refused.
bool SplitVersionSetting(const std::string& setting, std::pair<std::string, std::string>& pair) {
  size_t equals = setting.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  pair = {setting.substr(0, equals), setting.substr(equals + 1)};
  return true;
}

std::string LevelProblem(long level) {
  return level < MinLevel || level > MaxLevel ? "must be " + Range(MinLevel, MaxLevel) : "";
}

std::string ThreadsProblem(long threads) {
  return threads < MinThreads || threads > MaxThreads ? "must be " + Range(MinThreads, MaxThreads) : "";
}

// The text for a refused page is a whole phrase, which callers put after the option's name and a
// colon.
std::string CodePageProblem(long codePage) {
  if (codePage >= FirstWindowsCodePage && codePage <= LastWindowsCodePage) return "";
  for (int known : EastAsianCodePages)
    if (codePage == known) return "";
  const std::string accepted = "the Windows ANSI code pages 874, 932, 936, 949, 950 and 1250-1258";
  if (codePage == Utf8CodePage)
    return "65001 (UTF-8) cannot be used: the stub reads its names and texts as 8-bit ANSI text in one of " + accepted;
  return "code page " + std::to_string(codePage) + " is not known as a Windows ANSI code page; accepted are " + accepted;
}

// The comparison is exact, so "Always" is refused. The text begins with a verb and follows the
// option's name after a space, without a colon.
std::string OverwriteProblem(const std::string& mode) {
  return mode == "always" || mode == "never" || mode == "ask" ? "" : "takes always, never or ask";
}

std::string ElevationProblem(const std::string& level) {
  if (ElevationOption(level)) return "";
  std::string names;
  for (const ElevationLevel& l : ElevationLevels)
    names += std::string(names.empty() ? "" : &l == std::end(ElevationLevels) - 1 ? " or " : ", ") + l.option;
  return "takes " + names;
}

std::string OpenProblem(const std::string& page) {
  constexpr const char* PageExtension = ".html";  // what the stub's "*.html" matches
  const size_t n = strlen(PageExtension);
  if (page.size() > n && strcasecmp(page.c_str() + page.size() - n, PageExtension) == 0 && page[page.size() - n - 1] != '/' &&
      page[page.size() - n - 1] != '\\')
    return "";
  return "takes a page whose name ends in .html (the program opens only such files), not \"" + page + "\"";
}

std::string TomlString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    char hex[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      snprintf(hex, sizeof hex, "\\u%04X", c);
      out += hex;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control in UTF-8 (CSI, OSC): the same character, but one that a
      // terminal showing the file cannot act on.
      snprintf(hex, sizeof hex, "\\u%04X", next);
      out += hex;
      ++i;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

namespace {

// The advice for a line whose basic string ("...") holds a backslash, which
// TOML reads as the start of an escape ("C:\Docs" is an error, "C:\temp"
// holds a tab): the line with a literal string ('...') instead, or with the
// backslashes doubled where the text holds a "'". Empty for other lines.
std::string BackslashAdvice(const std::string& line) {
  size_t open = line.find('"'), close = line.rfind('"');
  if (open == std::string::npos || close <= open || line.find('\\', open) > close) return "";
  const std::string text = line.substr(open + 1, close - open - 1);
  const std::string advice = "a backslash in a basic string (\"...\") starts an escape, such as \\t for a tab; ";
  if (text.find('\'') == std::string::npos)
    return advice + "a literal string ('...') keeps it: " + line.substr(0, open) + "'" + text + "'" + line.substr(close + 1);
  std::string doubled;
  for (char c : text) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return advice + "write it twice: " + line.substr(0, open) + "\"" + doubled + "\"" + line.substr(close + 1);
}

}  // namespace

bool ReadBuildFile(const std::string& path, MakeSettings& settings, std::string& error) {
  // The bounds first: the parser would crash on deep nesting, and take
  // minutes over a few megabytes.
  std::string content;
  if (!ReadBounded(path, content, error)) return false;
  if (size_t line = LineNestedBeyond(content, MaxBuildFileNesting)) {
    error = path + ":" + std::to_string(line) + ": nested more than " + std::to_string(MaxBuildFileNesting) +
            " levels deep (each array, table and dotted part of a key is one); no key of a build file nests, "
            "its strings are at most 2 levels down";
    return false;
  }
  toml::value data;
  try {
    std::istringstream in(content);
    data = toml::parse(in, path);
  } catch (const toml::syntax_error& e) {
    error = path + ": not a valid TOML file:\n" + e.what();
    if (std::string advice = BackslashAdvice(e.location().line_str()); !advice.empty()) error += "\nhint: " + advice;
    return false;
  } catch (const std::exception& e) {
    error = path + ": cannot be read: " + e.what();
    return false;
  }
  if (!data.is_table()) {
    error = path + ": not a table of keys";
    return false;
  }
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  auto relative = [&](const std::string& p) { return p.empty() || p[0] == '/' || p == "-" ? p : base + p; };

  std::vector<std::pair<unsigned, std::string>> problems;  // by line, so that they come in file order
  auto fail = [&](const toml::value& v, const std::string& why) {
    problems.emplace_back(v.location().line(), path + ":" + std::to_string(v.location().line()) + ": " + why);
  };

  using Handler = std::function<void(const std::string& key, const toml::value&)>;
  auto text = [&](std::optional<std::string>& field, bool isPath = false) -> Handler {
    return [&field, &fail, &relative, isPath](const std::string& key, const toml::value& v) {
      if (!v.is_string()) return fail(v, key + " must be a string");
      std::string s = v.as_string().str;
      // "C:\temp" is valid TOML, with a tab in it: no text may hold one.
      const bool control = std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
      if (std::string advice = BackslashAdvice(v.location().line_str());
          control && v.as_string().kind == toml::string_t::basic && !advice.empty())
        return fail(v, key + " holds a control character that an escape gave: " + advice);
      field = isPath ? relative(s) : s;
    };
  };
  auto flag = [&](std::optional<bool>& field) -> Handler {
    return [&field, &fail](const std::string& key, const toml::value& v) {
      if (!v.is_boolean()) return fail(v, key + " must be true or false");
      field = v.as_boolean();
    };
  };
  auto number = [&](std::optional<int>& field, std::function<std::string(long)> check) -> Handler {
    return [&field, &fail, check](const std::string& key, const toml::value& v) {
      if (!v.is_integer()) return fail(v, key + " must be a number");
      long n = long(std::clamp<toml::integer>(v.as_integer(), -1, 1 << 30));
      std::string why = check(n);
      if (!why.empty()) return fail(v, key + ": " + why);
      field = int(n);
    };
  };
  // One of a few words, checked as on the command line.
  auto choice = [&](std::optional<std::string>& field, std::string (*problem)(const std::string&)) -> Handler {
    return [&field, &fail, problem](const std::string& key, const toml::value& v) {
      if (!v.is_string()) return fail(v, key + " must be a string");
      std::string why = problem(v.as_string().str);
      if (!why.empty()) return fail(v, key + " " + why);
      field = v.as_string().str;
    };
  };
  auto list = [&](std::vector<std::string>& field, bool isPath) -> Handler {
    return [&field, &fail, &relative, isPath](const std::string& key, const toml::value& v) {
      std::vector<toml::value> items = v.is_array() ? v.as_array() : std::vector<toml::value>{v};
      for (const toml::value& item : items) {
        if (!item.is_string()) return fail(item, key + " must be a string or an array of strings");
        field.push_back(isPath ? relative(item.as_string().str) : item.as_string().str);
      }
    };
  };

  MakeSettings& s = settings;
  const std::map<std::string, Handler> keys = {
      {"source", list(s.sources, true)},
      {"output", text(s.output, true)},
      {"stub", text(s.stub, true)},
      {"level", number(s.level, LevelProblem)},
      {"no-dir-entries", flag(s.noDirEntries)},
      {"password", text(s.password)},
      {"password-file", text(s.passwordFile, true)},
      {"codepage", number(s.codePage, CodePageProblem)},
      {"utf8-names", flag(s.utf8Names)},
      {"threads", number(s.threads, ThreadsProblem)},
      {"quiet", flag(s.quiet)},
      {"verbose", flag(s.verbose)},
      {"exclude", list(s.exclude, false)},
      {"include", list(s.include, false)},
      {"follow-links", flag(s.followLinks)},
      {"skip-links", flag(s.skipLinks)},
      {"caption", text(s.caption)},
      {"default-dir", text(s.defaultDir)},
      {"temp-dir", flag(s.tempDir)},
      {"command", text(s.command)},
      {"hide-run-choice", flag(s.hideRunChoice)},
      {"hide-file-list", flag(s.hideFileList)},
      {"hide-overwrite-choice", flag(s.hideOverwriteChoice)},
      {"icon", text(s.icon, true)},
      // A table of KEY = "VALUE", or an array of "KEY=VALUE" as on the
      // command line.
      {"version-info",
       [&](const std::string& key, const toml::value& v) {
         if (v.is_table()) {
           for (const auto& [name, value] : v.as_table()) {
             if (!value.is_string()) return fail(value, key + "." + name + " must be a string");
             s.versionInfo.emplace_back(name, value.as_string().str);
           }
           return;
         }
         std::vector<toml::value> items = v.is_array() ? v.as_array() : std::vector<toml::value>{v};
         for (const toml::value& item : items) {
           std::pair<std::string, std::string> pair;
           if (!item.is_string() || !SplitVersionSetting(item.as_string().str, pair))
             return fail(item, key + " must be a table of KEY = \"VALUE\", or strings \"KEY=VALUE\"");
           s.versionInfo.push_back(pair);
         }
       }},
      {"overwrite", choice(s.overwrite, OverwriteProblem)},
      {"elevation", choice(s.elevation, ElevationProblem)},
      {"banner", text(s.banner)},
      {"open", choice(s.open, OpenProblem)},
      {"no-page", flag(s.noPage)},
  };
  for (const auto& [key, value] : data.as_table()) {
    auto handler = keys.find(key);
    if (handler == keys.end()) {
      fail(value, "unknown key \"" + key + "\" (the keys are make's long options, such as caption or default-dir)");
      continue;
    }
    handler->second(key, value);
  }
  if (s.defaultDir && s.tempDir.value_or(false))
    fail(data.as_table().at("temp-dir"), "temp-dir and default-dir both choose the starting directory; give one");
  if (s.password && s.passwordFile) fail(data.as_table().at("password"), "password and password-file: give one");
  if (s.open && s.noPage.value_or(false)) fail(data.as_table().at("no-page"), "open and no-page both choose the page that opens; give one");

  if (problems.empty()) return true;
  std::sort(problems.begin(), problems.end());
  error.clear();
  for (const auto& p : problems) error += (error.empty() ? "" : "\n") + p.second;
  return false;
}
