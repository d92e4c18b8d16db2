// Files and folders on Win32.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace telvora {

namespace {

namespace fs = std::filesystem;

HANDLE AsHandle(long long handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

long long FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE
             ? -1
             : static_cast<long long>(reinterpret_cast<std::intptr_t>(handle));
}

std::error_code ErrorOf(DWORD code) {
  switch (code) {
    // The portable conditions the callers test for.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

std::error_code LastError() {
  return ErrorOf(GetLastError());
}

// Names that reach a device rather than a file: "\\.\COM1", "\\.\pipe\x", or a reserved name
// such as "NUL" or "com3.cfg" in any folder.
bool NamesDevice(const fs::path& path) {
  const std::wstring text = path.native();
  if (text.rfind(L"\\\\.\\", 0) == 0 || text.rfind(L"//./", 0) == 0) return true;
  std::wstring stem = path.filename().native();
  const auto dot = stem.find(L'.');
  if (dot != std::wstring::npos) stem.resize(dot);
  while (!stem.empty() && (stem.back() == L' ')) stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; });
  for (const wchar_t* reserved : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (stem == reserved) return true;
  }
  return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) &&
         stem[3] >= L'1' && stem[3] <= L'9';
}

}  // namespace

FileKind KindOf(const fs::path& path) {
  if (NamesDevice(path)) return FileKind::kSpecial;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileKind::kMissing
                                                                          : FileKind::kUnknown;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kFolder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kSpecial;
  return FileKind::kRegular;
}

PlainFile::~PlainFile() {
  if (handle_ >= 0) CloseHandle(AsHandle(handle_));
}

PlainFile::PlainFile(PlainFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

PlainFile& PlainFile::operator=(PlainFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) CloseHandle(AsHandle(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

PlainFile PlainFile::OpenForReading(const fs::path& path, std::error_code& error) {
  if (NamesDevice(path)) {
    error = std::make_error_code(std::errc::not_supported);
    return PlainFile();
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  error = file == INVALID_HANDLE_VALUE ? LastError() : std::error_code();
  return PlainFile(FromHandle(file));
}

PlainFile PlainFile::CreateNew(const fs::path& path, std::error_code& error) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  error = file == INVALID_HANDLE_VALUE ? LastError() : std::error_code();
  return PlainFile(FromHandle(file));
}

PlainFile PlainFile::OpenForAppending(const fs::path& path, std::error_code& error) {
  // Append-only access puts every write at the end, as O_APPEND does, even with another
  // writer at the same file; reading the attributes lets Size tell how long it has grown.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  error = file == INVALID_HANDLE_VALUE ? LastError() : std::error_code();
  return PlainFile(FromHandle(file));
}

FileKind PlainFile::Kind(std::error_code& error) const {
  error.clear();
  const DWORD type = GetFileType(AsHandle(handle_));
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
      error = LastError();
      return FileKind::kUnknown;
    }
    return FileKind::kSpecial;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(handle_), &info)) {
    error = LastError();
    return FileKind::kUnknown;
  }
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder
                                                                 : FileKind::kRegular;
}

std::uint64_t PlainFile::Size(std::error_code& error) const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(handle_), &size)) {
    error = LastError();
    return 0;
  }
  error.clear();
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::size_t> PlainFile::ReadFull(std::span<std::uint8_t> out,
                                               std::error_code& error) {
  std::size_t done = 0;
  while (done < out.size()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1U << 20));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), out.data() + done, chunk, &got, nullptr)) {
      error = LastError();
      return std::nullopt;
    }
    if (got == 0) break;
    done += got;
  }
  error.clear();
  return done;
}

bool PlainFile::WriteAll(std::span<const std::uint8_t> bytes, std::error_code& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 20));
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle_), bytes.data() + done, chunk, &put, nullptr)) {
      error = LastError();
      return false;
    }
    if (put == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    done += put;
  }
  return true;
}

bool PlainFile::Flush(std::error_code& error) {
  if (!FlushFileBuffers(AsHandle(handle_))) {
    error = LastError();
    return false;
  }
  return true;
}

// A new file takes the permissions of its folder on Windows, as the file it replaces did.
void PlainFile::CopyPermissionsOf(const fs::path& /*model*/) {}

bool PlainFile::Close(std::error_code& error) {
  if (!CloseHandle(AsHandle(std::exchange(handle_, -1)))) {
    error = LastError();
    return false;
  }
  return true;
}

bool MoveIntoPlace(const fs::path& from, const fs::path& to, std::error_code& error) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastError();
    return false;
  }
  return true;
}

// New folders take the access list their parent hands down, which on a user's own folders
// lets only that user (and the system's administrators) in.
bool CreateFolders(const fs::path& folder, std::error_code& error) {
  error.clear();
  fs::create_directories(folder, error);
  if (error) return false;
  if (!fs::is_directory(folder, error)) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

bool RemoveFile(const fs::path& path) {
  return DeleteFileW(path.c_str()) != 0;
}

bool CanCreateFilesIn(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  // Access lists decide, and only trying tells what they allow this user.
  const fs::path probe =
      folder / (L".telvora-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

unsigned long CurrentProcessId() {
  return GetCurrentProcessId();
}

bool ProcessMayRun(unsigned long id) {
  if (id == 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

namespace {

// An absolute folder named by an environment variable.
std::optional<fs::path> FolderFromEnvironment(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  DWORD size = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (size >= value.size()) {
    value.resize(size);
    size = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  }
  if (size == 0 || size >= value.size()) return std::nullopt;
  value.resize(size);
  fs::path folder(value);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

}  // namespace

std::optional<fs::path> UserDataFolder() {
  const auto roaming = FolderFromEnvironment(L"APPDATA");
  if (!roaming) return std::nullopt;
  return *roaming / "Telvora";
}

std::optional<fs::path> UserConfigFolder() {
  return UserDataFolder();
}

std::optional<fs::path> UserStateFolder() {
  const auto local = FolderFromEnvironment(L"LOCALAPPDATA");
  if (!local) return std::nullopt;
  return *local / "Telvora" / "log";
}

}  // namespace telvora
