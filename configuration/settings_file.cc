// Loading, saving, locating and showing settings files.
#include "configuration/settings_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_system.h"
#include "resources/error_texts.h"
#include "resources/strings.h"
#include "text/json_writer.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

// Attempts at finding a free temporary name before giving up.
constexpr int kTempNameAttempts = 64;

// UTF-8 on every system, where string() would use Windows' 8-bit code page.
std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// The table's text for a file that failed: its name and the system's reason in Czech.
std::string FileText(int stringId, const fs::path& path, std::error_code error) {
  return StringWith(stringId, {PathText(path), ErrorText(error)});
}

SettingsFileStatus Failure(SettingsFileError error, std::string message) {
  return SettingsFileStatus{error, std::move(message)};
}

std::string SizeMessage(const fs::path& path, unsigned long long size) {
  return StringWith(kStrFileWrongSize,
                    {PathText(path), std::to_string(size), std::to_string(kSettingsFileSize)});
}

// The number after `prefix` in `text` and the rest of `text` after it; nullopt without digits.
std::optional<std::pair<unsigned long long, std::string_view>> LeadingNumber(
    std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  std::size_t digits = 0;
  unsigned long long value = 0;
  while (digits < text.size() && digits < 19 && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<unsigned long long>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return std::make_pair(value, text.substr(digits));
}

// What marks a temporary file of this program's saves: ".NAME.telvora-tmp-PID-N" beside the
// file NAME it is to replace. The program's name in it keeps the clean-up below from ever
// taking another program's temporary file for one of ours.
constexpr std::string_view kTempMark = ".telvora-tmp-";

std::u8string TempPrefix(const fs::path& target) {
  const std::u8string mark(kTempMark.begin(), kTempMark.end());
  return u8"." + target.filename().u8string() + mark;
}

fs::path TempName(const fs::path& folder, const fs::path& target, unsigned long pid, int n) {
  const std::string tail = std::to_string(pid) + "-" + std::to_string(n);
  return folder / fs::path(TempPrefix(target) + std::u8string(tail.begin(), tail.end()));
}

// A save that was killed between creating its temporary file and renaming it leaves its
// temporary file behind. Such a file belongs to nobody once its process has gone; a live
// process's file may be a save in progress and is left alone. Only the temporaries of the
// file about to be replaced go: the rest of the folder is not ours to tidy.
void RemoveLeftoverTemporaries(const fs::path& folder, const fs::path& target) {
  const std::u8string prefix8 = TempPrefix(target);
  const std::string prefix(prefix8.begin(), prefix8.end());
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = PathText(it->path().filename());
    const auto pid = LeadingNumber(name, prefix);
    if (!pid || pid->first == 0 || pid->first > 0x7FFFFFFFULL) continue;
    const auto serial = LeadingNumber(pid->second, "-");
    if (!serial || !serial->second.empty()) continue;
    const auto owner = static_cast<unsigned long>(pid->first);
    if (owner == CurrentProcessId() || ProcessMayRun(owner)) continue;
    if (!it->is_symlink(ec) && KindOf(it->path()) == FileKind::kRegular) RemoveFile(it->path());
  }
}

}  // namespace

SettingsLoad LoadSettingsFile(const fs::path& path) {
  SettingsLoad result;
  const auto notRegular = [&] {
    result.status = Failure(SettingsFileError::kNotAFile,
                            PathText(path) + ": " + std::string(String(kStrSettingsNotRegular)));
    return result;
  };
  const auto readFailed = [&](const std::error_code& error) {
    result.status =
        Failure(SettingsFileError::kReadFailed, FileText(kStrFileReadError, path, error));
    return result;
  };
  // Opening a pipe waits for a writer and a socket cannot be opened at all, so anything but a
  // plain file or a folder is turned away before the open.
  if (KindOf(path) == FileKind::kSpecial) return notRegular();
  // Whatever takes the name's place between the check and the open cannot make the open wait;
  // the open file's own kind is checked again below.
  std::error_code error;
  PlainFile file = PlainFile::OpenForReading(path, error);
  if (!file.IsOpen()) {
    result.status =
        Failure(SettingsFileError::kCannotOpen, FileText(kStrFileCannotOpen, path, error));
    return result;
  }
  const FileKind kind = file.Kind(error);
  if (error) return readFailed(error);
  if (kind == FileKind::kSpecial) return notRegular();
  if (kind != FileKind::kRegular) {
    const int why = kind == FileKind::kFolder ? kStrErrIsFolder : kStrErrNotRegular;
    result.status =
        Failure(SettingsFileError::kNotAFile, PathText(path) + ": " + std::string(String(why)));
    return result;
  }
  const std::uint64_t size = file.Size(error);
  if (error) return readFailed(error);
  if (size != kSettingsFileSize) {
    result.status = Failure(SettingsFileError::kWrongSize, SizeMessage(path, size));
    return result;
  }

  // One byte more than a settings file holds, so that a file that has grown since the size
  // was looked at shows as too long.
  std::array<std::uint8_t, kSettingsFileSize + 1> buffer{};
  const std::optional<std::size_t> got = file.ReadFull(buffer, error);
  if (!got) return readFailed(error);
  // The size was right a moment ago; a file that has since shrunk or grown is being written by
  // someone else and is not a settings file to trust.
  result.image = ParseSettingsImage(std::span<const std::uint8_t>(buffer.data(), *got));
  if (!result.image) {
    result.status = Failure(SettingsFileError::kWrongSize,
                            StringWith(kStrFileChangedWhileRead, {PathText(path)}));
  }
  return result;
}

std::optional<SettingsImage> ParseSettingsImage(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kSettingsFileSize) return std::nullopt;
  SettingsImage image{};
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

SettingsFileStatus SaveSettingsFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kSettingsFileSize) {
    return Failure(SettingsFileError::kWrongLength,
                   StringWith(kStrSettingsWrongLength,
                              {std::to_string(bytes.size()), std::to_string(kSettingsFileSize)}));
  }
  return SaveFileInPlace(path, bytes);
}

SettingsFileStatus SaveFileInPlace(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  RemoveLeftoverTemporaries(folder, path);

  // The name is created exclusively: a save running at the same time in this process takes
  // the next number.
  fs::path temp;
  PlainFile file;
  std::error_code error;
  for (int attempt = 0; attempt < kTempNameAttempts && !file.IsOpen(); ++attempt) {
    temp = TempName(folder, path, CurrentProcessId(), attempt);
    file = PlainFile::CreateNew(temp, error);
    if (!file.IsOpen() && error != std::errc::file_exists) {
      break;
    }
  }
  if (!file.IsOpen()) {
    return Failure(SettingsFileError::kCannotCreate,
                   FileText(kStrFileCannotCreateIn, folder, error));
  }

  // A file that is replaced keeps its permissions.
  file.CopyPermissionsOf(path);

  const auto discard = [&](SettingsFileError code, int stringId) {
    std::error_code ignored;
    if (file.IsOpen()) {
      file.Close(ignored);
    }
    RemoveFile(temp);
    return Failure(code, FileText(stringId, path, error));
  };
  if (!file.WriteAll(bytes, error) || !file.Flush(error) || !file.Close(error)) {
    return discard(SettingsFileError::kWriteFailed, kStrFileWriteError);
  }
  if (!MoveIntoPlace(temp, path, error)) {
    return discard(SettingsFileError::kRenameFailed, kStrFileCannotReplace);
  }
  return {};
}

fs::path DefaultSettingsFolder(const fs::path& programFolder) {
  fs::path beside = programFolder / "config";
  std::error_code ec;
  if (CanCreateFilesIn(beside)) {
    return beside;
  }
  if (!fs::exists(beside, ec) && CanCreateFilesIn(programFolder)) {
    return beside;
  }
  if (const std::optional<fs::path> data = UserDataFolder()) {
    return *data / "config";
  }
  return beside;
}

SettingsFileStatus EnsureFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    return {};
  }
  // Folders made here hold settings files and backups: for their owner alone.
  if (!CreateFolders(folder, ec)) {
    return Failure(SettingsFileError::kCannotCreate,
                   StringWith(kStrFolderCannotCreate, {PathText(folder), ErrorText(ec)}));
  }
  if (!fs::is_directory(folder, ec)) {
    return Failure(SettingsFileError::kCannotCreate,
                   StringWith(kStrNotAFolder, {PathText(folder)}));
  }
  return {};
}

std::span<std::uint8_t> SettingsPart(SettingsImage& image, const BlockDescriptor& block) {
  return std::span(image).subspan(block.fileOffset, block.size);
}

std::span<const std::uint8_t> SettingsPart(const SettingsImage& image,
                                           const BlockDescriptor& block) {
  return std::span(image).subspan(block.fileOffset, block.size);
}

SettingsImage ComposeSettings(const BasicBlock& basic, const NumberBlock& numbers,
                              const InternetBlock& internet) {
  SettingsImage image{};
  std::ranges::copy(basic.bytes, SettingsPart<kBasicBlock>(image).begin());
  std::ranges::copy(numbers.bytes, SettingsPart<kNumberBlock>(image).begin());
  std::ranges::copy(internet.bytes, SettingsPart<kInternetBlock>(image).begin());
  return image;
}

void SplitSettings(const SettingsImage& image, BasicBlock& basic, NumberBlock& numbers,
                   InternetBlock& internet) {
  std::ranges::copy(SettingsPart<kBasicBlock>(image), basic.bytes.begin());
  std::ranges::copy(SettingsPart<kNumberBlock>(image), numbers.bytes.begin());
  std::ranges::copy(SettingsPart<kInternetBlock>(image), internet.bytes.begin());
}

std::string SettingsFileToJson(const SettingsImage& image) {
  BasicBlock basic;
  NumberBlock numbers;
  InternetBlock internet;
  SplitSettings(image, basic, numbers, internet);
  JsonWriter json;
  json.BeginObject();
  json.Key(kBasicBlock.name);
  WriteBasicBlockJson(json, basic);
  json.Key(kNumberBlock.name);
  WriteNumberBlockJson(json, numbers);
  json.Key(kInternetBlock.name);
  WriteInternetBlockJson(json, internet);
  json.EndObject();
  return json.Take();
}

}  // namespace telvora
