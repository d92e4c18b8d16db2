// The window's link thread.
#include "window/link_worker.h"

#include "configuration/verify.h"
#include "resources/strings.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace telvora {

// The LinkJob handed to one work call on the link thread. It acts on the worker's session, port
// index and backup directly, and gathers a JobNote that Loop takes once the work returns. Progress
// is counted per step; after PlanChunks it is also counted across the whole job.
class LinkWorker::Job final : public LinkJob {
 public:
  Job(LinkWorker& worker, const PasswordBytes& password, std::stop_token stop)
      : worker_(worker), password_(password), stop_(std::move(stop)) {}

  LinkSession* session() override { return worker_.session_.get(); }
  int portIndex() const override { return worker_.portIndex_; }
  // Marks a port change even when no port was open before. The frame observer is attached before
  // the session takes ownership of the transport.
  void Adopt(std::unique_ptr<Transport> transport, int portIndex) override {
    ClosePort();
    PortChanged();
    transport->SetFrameObserver(worker_.frameObserver_);
    worker_.session_ = std::make_unique<LinkSession>(std::move(transport));
    worker_.portIndex_ = portIndex;
  }
  void ClosePort() override {
    if (worker_.session_) PortChanged();
    worker_.session_.reset();
    worker_.portIndex_ = -1;
  }
  // Returning false holds the write back. A write with no backup configured or no open session
  // always goes ahead.
  bool BeforeWrite(const BlockSpec& /*spec*/) override {
    if (worker_.backup_ == nullptr || session() == nullptr) return true;
    // The backup's reads are a step of their own, before the write's.
    const int writeStep = step_;
    BeginStep(kStrStepBackup);
    UnitBackup::Result backup = worker_.backup_->BeforeWrite(
        *session(), password_, stop_, std::chrono::system_clock::now(), ProgressCallback());
    BeginStep(writeStep);
    NoteBackupImei();
    if (backup.saved) note_.backupSaved = backup.saved;
    if (!backup.ok) note_.backupError = std::move(backup.message);
    return backup.ok;
  }
  // Only successful reads are recorded. Blocks that are not configuration blocks are still passed
  // on to the backup.
  void AfterRead(const BlockSpec& spec, const BlockResult& read) override {
    if (!read.ok()) return;
    if (const auto index = ConfigBlockIndex(spec))
      note_.unitBlocks.emplace_back(*index, read.bytes);
    if (worker_.backup_ == nullptr) return;
    worker_.backup_->NoteRead(spec, read.bytes);
    const std::optional<BackupSaved> saved =
        worker_.backup_->AfterRead(*session(), password_, stop_, std::chrono::system_clock::now());
    NoteBackupImei();
    if (saved && saved->ok()) note_.backupSaved = saved->path;
  }
  void NoteImei(const std::string& imei) override {
    note_.imei = imei;
    if (worker_.backup_ != nullptr) worker_.backup_->SetImei(imei);
  }
  void NoteFirmware(const std::string& firmware) override { note_.firmware = firmware; }
  // A failed verification turns the write into kBadReply, or kCancelled if the stop was requested.
  // The block is then left out of unitBlocks, because its contents are unknown.
  void AfterWrite(const BlockSpec& spec, std::span<const std::uint8_t> bytes,
                  BlockResult& written) override {
    if (!written.ok()) return;
    if (worker_.verifyWrites_) {
      VerifyResult check = VerifyWrite(*session(), spec, bytes, password_, stop_);
      if (!check.ok()) {
        written.outcome =
            check.outcome == Outcome::kCancelled ? Outcome::kCancelled : Outcome::kBadReply;
        note_.verifyError = std::move(check.message);
        // What the unit holds now is not known.
        if (worker_.backup_ != nullptr) worker_.backup_->NoteWritten(spec);
        return;
      }
    }
    if (const auto index = ConfigBlockIndex(spec)) {
      // The index is taken before the append, so it is the new entry's place. For example, after
      // two reads the written block sits at index 2.
      note_.writtenBlocks.push_back(note_.unitBlocks.size());
      note_.unitBlocks.emplace_back(*index, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    if (worker_.backup_ != nullptr) worker_.backup_->NoteWritten(spec);
  }
  // Leaves an empty note behind, so the job's record is handed over only once.
  JobNote TakeNote() { return std::exchange(note_, {}); }
  FrameObserver* frameObserver() const override { return worker_.frameObserver_; }
  const PasswordBytes& password() const override { return password_; }
  std::stop_token stop() const override { return stop_; }
  // Overall progress is the earlier steps' chunks plus this step's, capped at the plan. For
  // example, with a plan of 10 and 4 chunks done in earlier steps, done = 3 gives 7 of 10. With no
  // plan, the overall figures repeat the step's own.
  void ReportProgress(int done, int total) override {
    stepDone_ = done;
    JobProgress progress{.step = step_, .done = done, .total = total};
    if (planTotal_ > 0) {
      progress.overallDone = std::min(planDone_ + done, planTotal_);
      progress.overallTotal = planTotal_;
    } else {
      progress.overallDone = done;
      progress.overallTotal = total;
    }
    LinkWorker* worker = &worker_;
    // The progress is copied into the call. Checking running_ on the window's thread drops
    // progress that arrives after the job's finish has begun.
    worker_.Post([worker, progress] {
      if (worker->running_ && worker->onProgress_) worker->onProgress_(progress);
    });
  }
  void BeginStep(int stringId) override {
    planDone_ += stepDone_;
    stepDone_ = 0;
    step_ = stringId;
  }
  // With backupFirst and a backup configured, the backup's chunks are counted in the plan, so the
  // overall bar covers the backup step too.
  void PlanChunks(int chunks, bool backupFirst) override {
    planTotal_ = chunks;
    if (backupFirst && worker_.backup_ != nullptr) {
      planTotal_ += worker_.backup_->ChunksBeforeWrite();
    }
    planDone_ = 0;
    stepDone_ = 0;
  }
  std::optional<std::filesystem::path> LastBackup() const override {
    if (worker_.backup_ == nullptr) return std::nullopt;
    return worker_.backup_->lastSavedPath();
  }
  void Post(std::function<void()> work) override { worker_.Post(std::move(work)); }

 private:
  // Everything known of the unit belonged to the previous port, so the note is cleared and the
  // backup is told a new port is open.
  void PortChanged() {
    note_.portChanged = true;
    note_.unitBlocks.clear();
    note_.writtenBlocks.clear();
    note_.imei.reset();
    note_.firmware.reset();
    if (worker_.backup_ != nullptr) worker_.backup_->PortOpened();
  }

  // The IMEI the backup asked for is the window's to know too.
  void NoteBackupImei() {
    // Callers reach this only after checking that backup_ is set.
    if (!worker_.backup_->imei().empty()) note_.imei = worker_.backup_->imei();
  }

  LinkWorker& worker_;
  PasswordBytes password_;
  std::stop_token stop_;
  JobNote note_;
  // The progress of a job planned as one run: chunks of the steps before this one.
  int planTotal_ = 0;
  int planDone_ = 0;
  int stepDone_ = 0;
  int step_ = 0;
};

// thread_ is declared last, so every other member is built before Loop starts.
LinkWorker::LinkWorker()
    : receiver_(std::make_unique<QObject>()),
      thread_([this](const std::stop_token& stop) { Loop(stop); }) {}

LinkWorker::~LinkWorker() {
  Shutdown();
}

// running_ changes only on the window's thread. A fresh stop_source keeps an earlier Cancel from
// stopping this job.
bool LinkWorker::Start(const PasswordBytes& password, Work work, Finish finish) {
  if (running_ || shutDown_) return false;
  running_ = true;
  {
    const std::lock_guard lock(mutex_);
    pending_ = std::move(work);
    pendingFinish_ = std::move(finish);
    pendingPassword_ = password;
    jobStop_ = std::stop_source();
  }
  wake_.notify_one();
  return true;
}

// With no job running, this stops a source that the next Start replaces.
void LinkWorker::Cancel() {
  const std::lock_guard lock(mutex_);
  jobStop_.request_stop();
}

// Order matters: stopping the job lets work return, stopping the thread ends Loop's wait, and
// joining has to finish before receiver_ is destroyed. Destroying receiver_ discards any finish or
// progress calls still queued.
void LinkWorker::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  {
    const std::lock_guard lock(mutex_);
    jobStop_.request_stop();
  }
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  // Calls still queued for the window would find it half gone.
  receiver_.reset();
  running_ = false;
}

void LinkWorker::Post(std::function<void()> call) {
  // The queued event owns the call and frees it once run or dropped; the analyser cannot see
  // that through Qt's slot object.
  // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
  QMetaObject::invokeMethod(receiver_.get(), std::move(call), Qt::QueuedConnection);
}

// The wait returns false once the thread is asked to stop, which ends the loop. The lock is held
// only while a job is picked up, so Start and Cancel can run during work.
void LinkWorker::Loop(const std::stop_token& threadStop) {
  std::unique_lock lock(mutex_);
  while (wake_.wait(lock, threadStop, [this] { return static_cast<bool>(pending_); })) {
    Work work = std::exchange(pending_, {});
    Finish finish = std::exchange(pendingFinish_, {});
    Job job(*this, pendingPassword_, jobStop_.get_token());
    lock.unlock();
    work(job);
    JobNote note = job.TakeNote();
    // The loss is read here, on the link thread that owns the session, before the note crosses
    // over to the window's thread.
    note.portLost = session_ != nullptr && session_->transport().Lost();
    // running_ is cleared before finish runs, so finish can Start the next job, and the note
    // handler sees the state that finish left.
    Post([this, finish = std::move(finish), note = std::move(note)] {
      running_ = false;
      finish();
      if (onNote_) onNote_(note);
    });
    lock.lock();
  }
  lock.unlock();
  // The port closes on the thread that used it.
  session_.reset();
  portIndex_ = -1;
}

}  // namespace telvora
