// The window's link thread: it owns the open port's session and runs one job at a time for
// the window, handing progress and results back to the window's thread as queued calls.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "configuration/backups.h"
#include "link/session.h"
#include "window/pages/page_host.h"

namespace telvora {

// What a job did to the unit that the window keeps track of, handed over after its finish.
struct JobNote {
  // The job opened or closed a port: what was known of the unit before is void.
  bool portChanged = false;
  // The port open at the job's end has vanished (a transfer ended in Outcome::kPortLost).
  bool portLost = false;
  // Blocks read or written whole, by their place among the configuration blocks: what the
  // unit holds now.
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> unitBlocks;
  // The places in unitBlocks of those that were written rather than read.
  std::vector<std::size_t> writtenBlocks;
  std::optional<std::filesystem::path> backupSaved;
  // UTF-8: why a write was held back.
  std::string backupError;
  // UTF-8: how a verified write failed.
  std::string verifyError;
  // UTF-8: what the unit told of itself during the job, on the port open at its end.
  std::optional<std::string> imei;
  std::optional<std::string> firmware;
};

// Where a running job stands: its step and the chunks of that step, and the chunks of the
// whole job, which a job of several transfers plans as one run.
struct JobProgress {
  int step = 0;  // string id of the step's name, 0 for none
  int done = 0;
  int total = 0;
  int overallDone = 0;
  int overallTotal = 0;
};

class LinkWorker {
 public:
  using Work = std::function<void(LinkJob&)>;
  using Finish = std::function<void()>;

  // Must be made on the window's thread: results come back to it.
  LinkWorker();
  // Shuts down.
  ~LinkWorker();
  LinkWorker(const LinkWorker&) = delete;
  LinkWorker& operator=(const LinkWorker&) = delete;

  // Window's thread only. Starts `work` on the link thread; `finish` runs on the window's thread
  // once it has returned. False, with nothing started, while a job runs or after Shutdown.
  bool Start(const PasswordBytes& password, Work work, Finish finish);
  // Asks the running job to stop; its wait wakes at once and its finish still comes.
  void Cancel();
  // True from Start until the job's finish has begun.
  bool Running() const { return running_; }
  // Called on the window's thread with where the running job stands.
  void SetProgressHandler(std::function<void(const JobProgress&)> handler) {
    onProgress_ = std::move(handler);
  }
  // Cancels the running job, waits for the link thread to end and closes the port there; no
  // finish or progress is delivered afterwards.
  void Shutdown();
  // Before the first job: where every frame of the window's transports is reported. It must
  // outlive the worker.
  void SetFrameObserver(FrameObserver* observer) { frameObserver_ = observer; }
  // Before the first job: where the unit's backups are kept; used on the link thread only, so
  // it must outlive the worker.
  void SetUnitBackup(UnitBackup* backup) { backup_ = backup; }
  // Whether each block written is read back and compared; may change between jobs.
  void SetVerifyWrites(bool verify) { verifyWrites_ = verify; }
  // Called on the window's thread after each job's finish with what it did to the unit.
  void SetNoteHandler(std::function<void(const JobNote&)> handler) { onNote_ = std::move(handler); }

 private:
  class Job;

  void Loop(const std::stop_token& threadStop);
  // Queues `call` to the window's thread.
  void Post(std::function<void()> call);

  // Lives on the window's thread; queued calls go to it and die with it.
  std::unique_ptr<QObject> receiver_;
  std::function<void(const JobProgress&)> onProgress_;
  FrameObserver* frameObserver_ = nullptr;
  UnitBackup* backup_ = nullptr;
  std::atomic<bool> verifyWrites_ = false;
  std::function<void(const JobNote&)> onNote_;
  bool running_ = false;
  bool shutDown_ = false;

  std::mutex mutex_;
  std::condition_variable_any wake_;
  Work pending_;
  Finish pendingFinish_;
  PasswordBytes pendingPassword_{};
  std::stop_source jobStop_;

  // Link thread only.
  std::unique_ptr<LinkSession> session_;
  int portIndex_ = -1;

  std::jthread thread_;
};

}  // namespace telvora
