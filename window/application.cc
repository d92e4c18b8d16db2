// The application object.
#include "window/application.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTranslator>
#include <filesystem>
#include <functional>
#include <utility>

#include <cerrno>

#include "resources/error_texts.h"
#include "resources/strings.h"
#include "window/main_window.h"
#include "window/smoke_script.h"

namespace telvora {

bool InstallQtCzech(QTranslator& translator) {
  // A program that carries Qt inside it (the Windows build) carries its translation too; one
  // that uses the system's Qt takes the system's.
  const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
  for (const QString& folder :
       {QStringLiteral(":/qt/translations"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (translator.load(czech, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
      return QCoreApplication::installTranslator(&translator);
    }
  }
  return false;
}

Application::Application(DemoUnitStarter startDemo) : startDemo_(std::move(startDemo)) {}
Application::~Application() = default;

bool Application::ParseArguments(const std::vector<std::string>& args, std::string& problem) {
  PortMap& map = ports_;
  map.Rescan();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--com" && i + 1 < args.size()) {
      if (!map.SetFromArgument(args[++i])) {
        problem = StringWith(kStrBadComArgument, {args[i]});
        return false;
      }
    } else if (args[i] == "--demo") {
      demo_ = true;
    } else {
      problem =
          StringWith(kStrUnknownArgument, {args[i]}) + "\n" + std::string(String(kStrAppUsage));
      return false;
    }
  }
  if (demo_) {
    // The starter says why when it cannot start one.
    std::string reason = ErrorText(ENODEV);
    if (startDemo_) demoUnit_ = startDemo_(reason);
    if (!demoUnit_) {
      problem = StringWith(kStrSimCannotStart, {reason});
      return false;
    }
    // After the machine's own ports, so the search visibly tries them first.
    map.Set(map.FirstFreeNumber(), demoUnit_->DevicePath());
  }
  return true;
}

namespace {

// A tour of the window for pictures, seen without anyone at it, then the window closes: the
// whole screen at the top of the content and scrolled to its end (how the window fits a given
// screen), each tab, the status bar while everything is written to the unit, and the
// handover report of what the pages show (report.pdf).
class ScreenshotTour : public QObject {
 public:
  ScreenshotTour(MainWindow& window, QString folder)
      : QObject(&window), window_(window), folder_(std::move(folder)) {
    QDir().mkpath(folder_);
  }

  // The first picture once the search has had time to find the demonstration unit.
  void Start() {
    After(kSettleMs, [this] { Top(); });
  }

 private:
  static constexpr int kSettleMs = 3000;
  static constexpr int kRepaintMs = 300;
  // Into a write of the three blocks, on the paced demonstration unit.
  static constexpr int kIntoWriteMs = 400;

  void After(int ms, std::function<void()> step) { QTimer::singleShot(ms, this, std::move(step)); }

  void Shoot(const QString& name) {
    if (QScreen* screen = window_.screen()) {
      screen->grabWindow(0).save(folder_ + "/screen-" + name + ".png");
    }
    window_.grab().save(folder_ + "/window-" + name + ".png");
  }

  void ScrollTo(bool end) {
    QScrollArea& area = window_.scrollArea();
    for (QScrollBar* bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
      bar->setValue(end ? bar->maximum() : bar->minimum());
    }
  }

  void Top() {
    Shoot(QStringLiteral("top"));
    ScrollTo(true);
    After(kRepaintMs, [this] {
      Shoot(QStringLiteral("bottom"));
      ScrollTo(false);
      Page(0);
    });
  }

  void Page(int index) {
    if (index >= window_.sheet().PageCount()) {
      Write();
      return;
    }
    window_.sheet().ShowPage(index);
    After(kRepaintMs, [this, index] {
      Shoot(QStringLiteral("page-%1").arg(index + 1));
      Page(index + 1);
    });
  }

  void Write() {
    window_.sheet().ShowPage(0);
    window_.writeAllButton().click();
    After(kIntoWriteMs, [this] {
      Shoot(QStringLiteral("writing"));
      window_.WhenIdle([this] {
        window_.SaveReport((folder_ + "/report.pdf").toStdString());
        window_.close();
      });
    });
  }

  MainWindow& window_;
  QString folder_;
};

}  // namespace

int Application::Run() {
  qtCzech_ = std::make_unique<QTranslator>();
  InstallQtCzech(*qtCzech_);
  MainWindow window;
  window.portMap() = ports_;
  window.BuildWindow();
  window.show();
  if (const QString folder = qEnvironmentVariable("TELVORA_SCREENSHOTS"); !folder.isEmpty()) {
    (new ScreenshotTour(window, folder))->Start();
  }
  if (const QString script = qEnvironmentVariable("TELVORA_SMOKE"); !script.isEmpty()) {
    (new SmokeScript(window, std::filesystem::path(script.toStdU16String())))->Start();
  }
  return QApplication::exec();
}

}  // namespace telvora
