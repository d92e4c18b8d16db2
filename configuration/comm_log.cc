// The communication log's file and stream.
#include "configuration/comm_log.h"

#include <span>
#include <string>

namespace telvora {

namespace fs = std::filesystem;

// An empty optional from UserStateFolder becomes an empty path, and the CommLogFile constructor
// then opens nothing, so the log is simply off.
fs::path DefaultLogFolder() {
  return UserStateFolder().value_or(fs::path());
}

CommLogFile::CommLogFile(fs::path folder, std::uintmax_t rotateAt)
    : folder_(std::move(folder)), rotateAt_(rotateAt) {
  // With no folder, out_ stays closed: Usable() reports false and OnFrame drops every line.
  if (folder_.empty()) return;
  std::error_code ec;
  if (!CreateFolders(folder_, ec)) return;
  out_ = PlainFile::OpenForAppending(Path(), ec);
  if (out_.IsOpen()) {
    // The count starts from the length of the file already there, so appending goes on toward
    // rotateAt_ and does not restart at zero.
    size_ = out_.Size(ec);
    if (ec) size_ = 0;
  }
}

bool CommLogFile::Usable() const {
  std::lock_guard lock(mutex_);
  return out_.IsOpen();
}

void CommLogFile::Rotate() {
  std::error_code ec;
  out_.Close(ec);
  const fs::path path = Path();
  auto numbered = [&](int n) { return fs::path(path.string() + "." + std::to_string(n)); };
  // With kFilesKept 5: .4 is removed, .3 to .1 shift up by one, and the live file becomes .1, so
  // the live file and four numbered ones make five. Each error is left in ec and passed over, so a
  // missing numbered file does not halt the shift.
  fs::remove(numbered(kFilesKept - 1), ec);
  for (int n = kFilesKept - 2; n >= 1; --n) fs::rename(numbered(n), numbered(n + 1), ec);
  fs::rename(path, numbered(1), ec);
  out_ = PlainFile::OpenForAppending(path, ec);
  size_ = out_.IsOpen() ? out_.Size(ec) : 0;
  if (ec) size_ = 0;
}

void CommLogFile::OnFrame(const FrameRecord& record) {
  const std::string line = FormatFrameRecord(record) + "\n";
  std::lock_guard lock(mutex_);
  if (!out_.IsOpen()) return;
  // The size_ > 0 test lets a line longer than rotateAt_ go into a fresh file instead of rotating
  // an empty one. Example: size_ 1048500 plus a 100-byte line passes 1048576, so the file rotates
  // first.
  if (size_ > 0 && size_ + line.size() > rotateAt_) Rotate();
  // Rotate may fail to reopen the file, and then the line is dropped.
  if (!out_.IsOpen()) return;
  std::error_code ec;
  // A line the storage refuses is lost; the link goes on.
  if (out_.WriteAll(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
                    ec)) {
    size_ += line.size();
  }
}

void CommLogStream::OnFrame(const FrameRecord& record) {
  const std::string line = FormatFrameRecord(record) + "\n";
  std::lock_guard lock(mutex_);
  out_ << line << std::flush;
}

}  // namespace telvora
