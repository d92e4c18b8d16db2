// A scripted run of the window, for checking a build where nobody sits at it (a cross-built
// program under an emulator, a copy just installed): each line of a small script is one step
// done through the window's own buttons, with the script answering the window's dialogs. The
// run notes each step in a log beside the script, then ends the program: status 0 when every
// step did what it should, 1 at the first that did not.
//
// Steps, one a line ('#' starts a comment; a relative FILE is taken from the script's folder):
//   find          until the port search has found a unit
//   read          the whole configuration from the unit into the pages
//   save FILE     what the pages show, as a settings file
//   load FILE     a settings file into the pages
//   write         what the pages show, to the unit
//   report FILE   the handover report (PDF when FILE ends in .pdf)
//   picture FILE  the window as the screen shows it, as PNG
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telvora {

class MainWindow;

struct SmokeStep {
  enum class Kind { kFind, kRead, kSave, kLoad, kWrite, kReport, kPicture };
  Kind kind = Kind::kFind;
  std::filesystem::path file;  // for the steps that take one
  std::string line;            // as written, for the log
};

// The steps of `text`, files taken from `folder`; nullopt with the offending line in `bad`.
std::optional<std::vector<SmokeStep>> ParseSmokeScript(const std::string& text,
                                                       const std::filesystem::path& folder,
                                                       std::string& bad);

class SmokeScript : public QObject {
 public:
  // Parented to `window`, which must be built and shown. `finished` gets the run's status once
  // it is over; by default the program ends with it.
  SmokeScript(MainWindow& window, std::filesystem::path script,
              std::function<void(int status)> finished = {});

  // Reads the script and runs its first step once the window's loop runs.
  void Start();

 private:
  // How long one step may take before the run counts it as failed: a bound for a stuck run,
  // which a working one never comes near.
  static constexpr std::chrono::seconds kStepBound{60};
  static constexpr int kPollMs = 50;

  void Next();
  void Run(const SmokeStep& step);
  // Polls `done` from the window's loop; `failed` ends the step early.
  void Await(
      std::function<bool()> done, std::function<bool()> failed = [] { return false; });
  // Until the running job has ended and the status line shows `stringId`.
  void AwaitStatus(int stringId);
  // The window as the screen shows it, into `file` as PNG; false when it cannot be saved.
  bool SavePicture(const std::filesystem::path& file);
  void Note(const std::string& line);
  void Finish(int status);

  MainWindow& window_;
  std::filesystem::path script_;
  std::function<void(int status)> finished_;
  std::ofstream log_;
  std::vector<SmokeStep> steps_;
  std::size_t next_ = 0;
  // What the file dialog answers for the running step.
  std::filesystem::path chosen_;
  std::chrono::steady_clock::time_point stepStart_;
};

}  // namespace telvora
