// The 256-byte configuration block that sits between the stub and the ZIP
// data: magic "QJX", a flags byte, three lengths and the caption, default
// directory and command texts in the stub's code page.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "manifest.h"
#include "names.h"

constexpr size_t ConfigBlockSize = 256;
constexpr size_t ConfigTextRoom = 249;   // 256 less magic, flags and three lengths
// The default directory text that asks for the system's temporary directory.
constexpr const char* TempDirText = "><";

// Where the stub's overwrite choice starts when a file to extract exists.
enum class OverwritePolicy {
  Confirm,    // ask for each file (the stub's default)
  Overwrite,  // replace it
  Keep,       // leave the existing file
};

// Every field of the block; an unset optional keeps the stub's default.
struct BlockOptions {
  std::optional<std::string> caption;     // locale encoding
  std::optional<std::string> defaultDir;  // "><" asks for the temporary directory
  std::optional<std::string> command;     // "program|parameters", "><" = extraction dir
  std::optional<bool> showRunChoice;      // default true
  std::optional<bool> showFileList;       // default true
  std::optional<bool> hideOverwriteChoice;  // default false
  std::optional<OverwritePolicy> overwrite;  // default Confirm

  // True when any option asks for a block.
  bool Wanted() const {
    return caption || defaultDir || command || showRunChoice || showFileList || hideOverwriteChoice || overwrite;
  }
};

// The block's bytes, or false with *error naming the field at fault: by how
// much it is over, or the control character it holds.
bool BuildConfigBlock(const BlockOptions& options, const TextCodec& codec, std::vector<uint8_t>& block, std::string& error);

// Bytes of the default directory in a block that BuildConfigBlock made
// (0 for no block).
size_t StoredDefaultDirLength(const std::vector<uint8_t>& block);
// The default directory as stored in a block of ConfigBlockSize bytes read
// from a file; none when there is no block, no directory, or the text runs
// past the block.
std::optional<std::string> StoredDefaultDir(const std::vector<uint8_t>& block);

// What a careful user wants to hear about a default directory the stub takes
// literally: relative, Unix-like, or holding %VARIABLE% (which the stub does
// not expand); and one in a folder that only administrators may write
// (C:\Program Files, C:\Windows ...) when elevation leaves a standard user
// without those rights. One text per finding; none for the temporary
// directory.
std::vector<std::string> DefaultDirWarnings(const std::string& dir, Elevation elevation);
