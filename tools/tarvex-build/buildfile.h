// The settings of one make run, as the command line and a build file give
// them. A build file is TOML: every long option of make is a key of the same
// name (flags are booleans, repeatable options arrays), so that a build
// description can live beside the files it packs. The command line wins over
// the file; paths in a file count from the file's own directory.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One layer of settings; unset fields leave the layer below alone.
struct MakeSettings {
  std::vector<std::string> sources;
  std::optional<std::string> output, stub, password, passwordFile;
  std::optional<int> level, codePage, threads;
  std::optional<bool> quiet, verbose, noDirEntries, followLinks, skipLinks, utf8Names;
  bool dryRun = false;                        // the command line's only: plan, print, write nothing
  std::optional<std::string> caption, defaultDir, command, overwrite;
  std::optional<bool> tempDir, hideRunChoice, hideFileList, hideOverwriteChoice;
  std::vector<std::string> exclude, include;  // added to those below
  std::optional<std::string> icon;            // a .ico file
  std::optional<std::string> elevation;       // invoker, highest or admin (manifest.h)
  std::optional<std::string> banner;          // the status line's first text (dialog.h)
  // The page the program opens: open names it, noPage asks for none; one
  // setting, as the directory is.
  std::optional<std::string> open;
  std::optional<bool> noPage;
  // KEY=VALUE pairs, in order, added to those below (a later one of the
  // same key wins).
  std::vector<std::pair<std::string, std::string>> versionInfo;

  // Puts top over this layer: its set fields replace, its patterns add,
  // its sources (when it names any) replace. The directory is one setting:
  // a default directory above replaces a temporary directory below and the
  // other way round; so is the page (open and noPage).
  void Overlay(const MakeSettings& top);
};

// Ranges and value checks shared by both layers; each gives an empty text
// when the value is fine, else why not (without the option's name).
constexpr int MinLevel = 0, MaxLevel = 12, DefaultLevel = 9;
constexpr int MinThreads = 1, MaxThreads = 1024;
constexpr int DefaultCodePage = 1252;
std::string LevelProblem(long level);
std::string ThreadsProblem(long threads);
// Only the Windows ANSI code pages: the stub reads its names and texts as
// 8-bit ANSI text.
std::string CodePageProblem(long codePage);
std::string OverwriteProblem(const std::string& mode);
std::string ElevationProblem(const std::string& level);
// Both a default directory and the temporary directory in one layer.
constexpr const char* DirectoryConflict = "--temp-dir and --default-dir both choose the starting directory; give one";
// Both a page and none in one layer.
constexpr const char* PageConflict = "--open and --no-page both choose the page that opens; give one";
// Why a --open value can name no page the stub opens ("" when it can).
std::string OpenProblem(const std::string& page);

// Bounds a build file must keep before it is parsed. A real one holds a
// few hundred bytes, and no key nests: its deepest values are the strings
// of an array or of the version-info table, two levels down. The parser
// recurses once per level of nesting (ten thousand overflow its stack) and
// takes time that grows with the square of a line's length and of a dotted
// key's parts; within these bounds it takes 1.3 s at most (one line of 64
// KiB of inline tables), 0.3 s for 64 KiB of short lines.
constexpr size_t MaxBuildFileSize = 64 * 1024;
// Levels: each array, table (inline or by [header]) and dotted part of a
// key adds one; "caption = ..." is at 1, "source = [...]"'s strings at 2.
constexpr int MaxBuildFileNesting = 8;

// Reads a build file into settings. False with *error naming the file and
// the line: larger or nested deeper than the bounds above, a TOML syntax
// error, an unknown key, a wrong type or value.
bool ReadBuildFile(const std::string& path, MakeSettings& settings, std::string& error);

// Splits "KEY=VALUE" of --version-info; false when there is no "=" or no key.
bool SplitVersionSetting(const std::string& setting, std::pair<std::string, std::string>& pair);

// A TOML basic string holding text exactly (quotes, backslashes and control
// characters, the C1 ones of UTF-8 too, escaped), for writing build files.
std::string TomlString(const std::string& text);
