// The communication log: every frame the link reports, one line each, in a file of the
// user's state folder that rotates at 1 MB and keeps five files, and, with -v, on a stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <vector>

#include "link/frame_log.h"
#include "platform/file_system.h"

namespace telvora {

// $XDG_STATE_HOME/telvora, or ~/.local/state/telvora; empty when neither can be told.
std::filesystem::path DefaultLogFolder();

class CommLogFile final : public FrameObserver {
 public:
  static constexpr std::uintmax_t kRotateAt = 1024 * 1024;
  static constexpr int kFilesKept = 5;
  static constexpr const char* kFileName = "komunikace.log";

  // Nothing is written when the folder cannot be made; the link works on regardless. The
  // folder and the files are made for their owner's eyes alone; the window and the command
  // line add to the same file.
  explicit CommLogFile(std::filesystem::path folder, std::uintmax_t rotateAt = kRotateAt);
  void OnFrame(const FrameRecord& record) override;
  std::filesystem::path Path() const { return folder_ / kFileName; }
  bool Usable() const;

 private:
  void Rotate();

  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  std::uintmax_t rotateAt_;
  PlainFile out_;
  std::uintmax_t size_ = 0;
};

class CommLogStream final : public FrameObserver {
 public:
  explicit CommLogStream(std::ostream& out) : out_(out) {}
  void OnFrame(const FrameRecord& record) override;

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

// Hands each record to several observers (the file and the window's view, say).
class FrameFanOut final : public FrameObserver {
 public:
  void Add(FrameObserver* observer) { observers_.push_back(observer); }
  void OnFrame(const FrameRecord& record) override {
    for (FrameObserver* o : observers_) o->OnFrame(record);
  }

 private:
  std::vector<FrameObserver*> observers_;
};

}  // namespace telvora
