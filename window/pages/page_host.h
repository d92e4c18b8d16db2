// What a configuration page needs of the main window: the status line, the texts the pages
// share, and the link thread on which its transfers run one at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "link/session.h"
#include "relay/relay_transport.h"

namespace telvora {

// What a job sees while it runs on the link thread. Everything here belongs to that thread
// for the length of the job; what must reach the window goes through Post.
class LinkJob {
 public:
  virtual ~LinkJob() = default;
  // The open port's session; null when no port is open.
  virtual LinkSession* session() = 0;
  // The 0-based index of the open port, -1 when none is open.
  virtual int portIndex() const = 0;
  // Closes the open port, if any, and makes `transport` the open one.
  virtual void Adopt(std::unique_ptr<Transport> transport, int portIndex) = 0;
  virtual void ClosePort() = 0;
  // Where the frames of transports this job opens are reported (the communication log).
  virtual FrameObserver* frameObserver() const = 0;
  // The password edit's text as the job started.
  virtual const PasswordBytes& password() const = 0;
  virtual std::stop_token stop() const = 0;
  // Chunks done of a block transfer, for the window to show.
  virtual void ReportProgress(int done, int total) = 0;
  // What the chunks reported from here on belong to: the string id of the step's name (a
  // block's, the backup's), 0 for a step without one.
  virtual void BeginStep(int /*stringId*/) {}
  // A job of several transfers shown as one run: `chunks` of all its transfers together and,
  // with `backupFirst`, the reads of the backup its first write may have to take.
  virtual void PlanChunks(int /*chunks*/, bool /*backupFirst*/) {}
  // The newest backup saved of the unit on the open port, if any.
  virtual std::optional<std::filesystem::path> LastBackup() const { return std::nullopt; }
  // Runs `work` on the window's thread later; dropped when the window has closed first.
  virtual void Post(std::function<void()> work) = 0;

  // Before a block write: false when it may not start (its backup could not be made); the
  // window then says why.
  virtual bool BeforeWrite(const BlockSpec& /*spec*/) { return true; }
  // After every block transfer, whatever its outcome. A write that was to be verified and did
  // not come back as written turns into a failed one.
  virtual void AfterRead(const BlockSpec& /*spec*/, const BlockResult& /*read*/) {}
  virtual void AfterWrite(const BlockSpec& /*spec*/, std::span<const std::uint8_t> /*bytes*/,
                          BlockResult& /*written*/) {}
  // What the unit told of itself (UTF-8): kept by the window until the port changes, and the
  // IMEI also names the unit's backups.
  virtual void NoteImei(const std::string& /*imei*/) {}
  virtual void NoteFirmware(const std::string& /*firmware*/) {}

  telvora::Progress ProgressCallback() {
    return [this](int done, int total) { ReportProgress(done, total); };
  }
};

class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual void ShowStatusText(std::u16string_view text) = 0;
  virtual void ShowStatusString(int stringId) = 0;
  // The unit's IMEI as the IMEI query last read it; "nenačteno" until then.
  virtual const std::u16string& ImeiText() const = 0;
  virtual void SetImeiText(std::u16string text) = 0;
  // The relay server and user the internet page shows now.
  virtual RelaySettings CurrentRelaySettings() const = 0;
  // A relay status string: shown in the status line and added to the relay log as a line.
  virtual void ShowRelayStatus(int stringId) = 0;
  // Raw text for the relay log.
  virtual void AppendRelayLog(std::u16string_view text) = 0;
  // True from a job's start until its result has been handed over.
  virtual bool JobRunning() const = 0;
  // Runs `work` now when no job runs, else once the running job has ended and the window
  // shows it busy no more: a question to the user never opens under the wait cursor.
  virtual void WhenIdle(std::function<void()> work) = 0;
  // A write that stopped after `written` of its `total` chunks went in: the unit now holds old
  // and new settings. The window says so, names `backup` and offers the way back; `writeAgain`
  // repeats the write.
  virtual void TellMixedWrite(Outcome outcome, int written, int total,
                              std::optional<std::filesystem::path> backup,
                              std::function<void()> writeAgain) = 0;

  // Starts `job(LinkJob&)` on the link thread; `done(result)` then runs on the window's thread.
  // While another job runs nothing starts and false comes back: commands that would start a
  // second transfer are disabled meanwhile, so this only guards against a race.
  template <class Job, class Done>
  bool Run(Job job, Done done) {
    using Result = std::invoke_result_t<Job&, LinkJob&>;
    auto result = std::make_shared<std::optional<Result>>();
    return StartJob(
        [job = std::move(job), result](LinkJob& link) mutable { result->emplace(job(link)); },
        [done = std::move(done), result]() mutable { done(std::move(**result)); });
  }

 protected:
  // `work` runs on the link thread; `finish` on the window's thread after it, unless the window
  // has closed meanwhile.
  virtual bool StartJob(std::function<void(LinkJob&)> work, std::function<void()> finish) = 0;
};

}  // namespace telvora
