// Building the configuration block; the listing reads it back in inspect.cpp.
#include "configblock.h"

#include <string.h>

namespace {

constexpr uint8_t FlagRunChoice = 0x01;
constexpr uint8_t FlagFileChoice = 0x02;
constexpr uint8_t FlagHideOverwrite = 0x04;
constexpr uint8_t OverwriteAlways = 0x08;  // bits 3-4 = 1: button 501
constexpr uint8_t OverwriteNever = 0x10;   // bits 3-4 = 2: button 502

bool ConvertField(const char* label, const std::optional<std::string>& text, const TextCodec& codec, std::string& out,
                  std::string& error) {
  out.clear();
  if (!text) return true;
  std::string why;
  if (!codec.ToAnsi(*text, out, &why)) {
    error = std::string("the ") + label + " cannot be stored: " + why;
    return false;
  }
  if (out.size() > 255) {
    error = std::string("the ") + label + " is " + std::to_string(out.size()) + " bytes in " + codec.Name() + ", " +
            std::to_string(out.size() - 255) + " over the limit of 255";
    return false;
  }
  return true;
}

}  // namespace

bool BuildConfigBlock(const BlockOptions& options, const TextCodec& codec, std::vector<uint8_t>& block, std::string& error) {
  std::string caption, dir, command;
  if (!ConvertField("caption", options.caption, codec, caption, error)) return false;
  if (!ConvertField("default directory", options.defaultDir, codec, dir, error)) return false;
  if (!ConvertField("command", options.command, codec, command, error)) return false;
  size_t total = caption.size() + dir.size() + command.size();
  if (total > ConfigTextRoom) {
    error = "caption + directory + command are " + std::to_string(total) + " bytes in " + codec.Name() + ", " +
            std::to_string(total - ConfigTextRoom) + " over the limit of " + std::to_string(ConfigTextRoom) + " (" +
            std::to_string(caption.size()) + " + " + std::to_string(dir.size()) + " + " + std::to_string(command.size()) + ")";
    return false;
  }

  uint8_t flags = 0;
  if (options.showRunChoice.value_or(true)) flags |= FlagRunChoice;
  if (options.showFileList.value_or(true)) flags |= FlagFileChoice;
  if (options.hideOverwriteChoice.value_or(false)) flags |= FlagHideOverwrite;
  int button = options.overwriteButton.value_or(503);
  if (button == 501) flags |= OverwriteAlways;
  if (button == 502) flags |= OverwriteNever;

  // Unused bytes are zero so that equal options give equal blocks.
  block.assign(ConfigBlockSize, 0);
  memcpy(block.data(), "QJX", 3);
  block[3] = flags;
  block[4] = uint8_t(caption.size());
  block[5] = uint8_t(dir.size());
  block[6] = uint8_t(command.size());
  size_t at = 7;
  for (const std::string* text : {&caption, &dir, &command}) {
    memcpy(block.data() + at, text->data(), text->size());
    at += text->size();
  }
  return true;
}
