// The communication log's file and stream.
#include "configuration/comm_log.h"

#include "platform/file_system.h"

namespace telvora {

namespace fs = std::filesystem;

fs::path DefaultLogFolder() {
  return UserStateFolder().value_or(fs::path());
}

CommLogFile::CommLogFile(fs::path folder, std::uintmax_t rotateAt)
    : folder_(std::move(folder)), rotateAt_(rotateAt) {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const fs::path path = Path();
  size_ = fs::exists(path, ec) ? fs::file_size(path, ec) : 0;
  if (ec) size_ = 0;
  out_.open(path, std::ios::app | std::ios::binary);
}

bool CommLogFile::Usable() const {
  std::lock_guard lock(mutex_);
  return out_.is_open() && out_.good();
}

void CommLogFile::Rotate() {
  out_.close();
  std::error_code ec;
  const fs::path path = Path();
  auto numbered = [&](int n) { return fs::path(path.string() + "." + std::to_string(n)); };
  fs::remove(numbered(kFilesKept - 1), ec);
  for (int n = kFilesKept - 2; n >= 1; --n) fs::rename(numbered(n), numbered(n + 1), ec);
  fs::rename(path, numbered(1), ec);
  out_.open(path, std::ios::trunc | std::ios::binary);
  size_ = 0;
}

void CommLogFile::OnFrame(const FrameRecord& record) {
  const std::string line = FormatFrameRecord(record) + "\n";
  std::lock_guard lock(mutex_);
  if (!out_.is_open()) return;
  if (size_ > 0 && size_ + line.size() > rotateAt_) Rotate();
  out_ << line;
  out_.flush();
  size_ += line.size();
}

void CommLogStream::OnFrame(const FrameRecord& record) {
  const std::string line = FormatFrameRecord(record) + "\n";
  std::lock_guard lock(mutex_);
  out_ << line << std::flush;
}

}  // namespace telvora
