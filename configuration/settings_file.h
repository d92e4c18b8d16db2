// Settings files: the basic, number and internet blocks one after another, 2098 bytes with no
// header, loaded only when whole and saved without ever destroying an earlier good file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "blocks/config_blocks.h"

namespace telvora {

inline constexpr std::string_view kSettingsExtension = "cfg";

using SettingsImage = std::array<std::uint8_t, kSettingsFileSize>;

enum class SettingsFileError : std::uint8_t {
  kNone,
  kCannotOpen,    // missing, no permission
  kNotAFile,      // a folder or a device
  kWrongSize,     // not exactly 2098 bytes (or it changed while being read)
  kReadFailed,    // the storage reported an error
  kWrongLength,   // asked to save something that is not 2098 bytes
  kCannotCreate,  // no file can be made in the folder
  kWriteFailed,   // the storage refused the bytes or could not flush them
  kRenameFailed,  // the finished file could not take the target's place
};

struct SettingsFileStatus {
  SettingsFileError error = SettingsFileError::kNone;
  std::string message;  // UTF-8, names the file and the reason; empty on success

  bool ok() const { return error == SettingsFileError::kNone; }
};

struct SettingsLoad {
  SettingsFileStatus status;
  std::optional<SettingsImage> image;  // only when all 2098 bytes were read
};

SettingsLoad LoadSettingsFile(const std::filesystem::path& path);
// The bytes of a settings file, however they came: an image only when there are exactly 2098.
std::optional<SettingsImage> ParseSettingsImage(std::span<const std::uint8_t> bytes);
// Writes a temporary file beside `path`, flushes it to the storage and only then renames it
// over `path`; on any failure the temporary file is removed and `path` is as it was.
SettingsFileStatus SaveSettingsFile(const std::filesystem::path& path,
                                    std::span<const std::uint8_t> bytes);
// Any file saved the same way (a report, a log): the earlier file stays whole until the new
// one is on the storage.
SettingsFileStatus SaveFileInPlace(const std::filesystem::path& path,
                                   std::span<const std::uint8_t> bytes);

// "config" beside the program when that can be written, else "config" in the user's data
// folder of the tool ($XDG_DATA_HOME/telvora or ~/.local/share/telvora; %APPDATA%\Telvora on
// Windows).
std::filesystem::path DefaultSettingsFolder(const std::filesystem::path& programFolder);
// Creates `folder` and its parents when missing.
SettingsFileStatus EnsureFolder(const std::filesystem::path& folder);

// Where `block` stands in an image. Every image is put together and taken apart through here.
std::span<std::uint8_t> SettingsPart(SettingsImage& image, const BlockDescriptor& block);
std::span<const std::uint8_t> SettingsPart(const SettingsImage& image,
                                           const BlockDescriptor& block);
// The same with the block's size in the type, as the pages pack and unpack it.
template <const BlockDescriptor& B>
std::span<std::uint8_t, B.size> SettingsPart(SettingsImage& image) {
  return SettingsPart(image, B).template first<B.size>();
}
template <const BlockDescriptor& B>
std::span<const std::uint8_t, B.size> SettingsPart(const SettingsImage& image) {
  return SettingsPart(image, B).template first<B.size>();
}

// An image put together block by block, in the order of the file: `fill(block, part)` writes
// the block's bytes into its part of the image and returns false to give up, and then no
// image comes back.
template <class Fill>
std::optional<SettingsImage> ComposeSettings(Fill fill) {
  SettingsImage image{};
  for (const BlockDescriptor* block : kConfigBlocks) {
    if (!fill(*block, SettingsPart(image, *block))) return std::nullopt;
  }
  return image;
}
SettingsImage ComposeSettings(const BasicBlock& basic, const NumberBlock& numbers,
                              const InternetBlock& internet);
void SplitSettings(const SettingsImage& image, BasicBlock& basic, NumberBlock& numbers,
                   InternetBlock& internet);

// {"basic": {...}, "numbers": [64 entries], "internet": {...}}, texts decoded as Windows-1250.
std::string SettingsFileToJson(const SettingsImage& image);

}  // namespace telvora
