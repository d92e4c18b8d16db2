// What the window's own parts need of its job machinery beyond what a page uses: a job that
// holds back only some of the commands, and a cancel with something to do once it has ended.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "window/pages/page_host.h"

namespace telvora {

class JobControl {
 public:
  virtual ~JobControl() = default;
  // Every command a job holds back while it runs.
  virtual std::vector<QWidget*> CommandControls() const = 0;
  // Starts a job as PageHost::Run does, with `controls` held back until it ends.
  virtual bool StartJobHolding(const std::vector<QWidget*>& controls,
                               std::function<void(LinkJob&)> work,
                               std::function<void()> finish) = 0;
  // Cancels the running job; `next` runs once it has ended, unless the window closes first.
  virtual void CancelJobThen(std::function<void()> next) = 0;
  // True from CancelJobThen until its `next` runs.
  virtual bool FollowUpWaiting() const = 0;
};

}  // namespace telvora
