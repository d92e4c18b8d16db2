// The service page (template 135): the live communication log, verified writes, the unit's
// backups and the handover report.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/frame_log.h"
#include "window/forms/template_form.h"
#include "window/pages/page_host.h"

namespace telvora {

class ServicePage : public TemplateForm {
 public:
  static constexpr int kLogLinesKept = 2000;

  explicit ServicePage(PageHost& host, QWidget* parent = nullptr);

  // The newest line goes last; the oldest beyond kLogLinesKept go.
  void AppendLogLine(const QString& line);
  void ClearLog();
  QString LogText() const;
  bool VerifyWrites() const;

  // Where "uložit záznam" opens its dialog.
  void SetLogFolder(std::filesystem::path folder) { logFolder_ = std::move(folder); }
  void SetVerifyHandler(std::function<void(bool)> handler) { onVerify_ = std::move(handler); }
  void SetBackupsHandler(std::function<void()> handler) { onBackups_ = std::move(handler); }
  void SetReportHandler(std::function<void()> handler) { onReport_ = std::move(handler); }
  // "více jednotek…": one settings file onto every unit plugged in.
  void SetFleetHandler(std::function<void()> handler) { onFleet_ = std::move(handler); }

  void OnSaveLog();
  // Writes the log to `chosen`; a failure is told in a box that names the file and why.
  void SaveLogTo(const std::filesystem::path& chosen);

 private:
  PageHost& host_;
  std::filesystem::path logFolder_;
  std::function<void(bool)> onVerify_;
  std::function<void()> onBackups_;
  std::function<void()> onReport_;
  std::function<void()> onFleet_;
};

// Hands each frame record of the link thread to the page as a line, by a queued call to the
// page's thread; lines for a page that has gone are dropped.
class ServiceLogFeed final : public FrameObserver {
 public:
  explicit ServiceLogFeed(ServicePage& page) : page_(&page) {}
  void OnFrame(const FrameRecord& record) override;

 private:
  ServicePage* page_;
};

}  // namespace telvora
