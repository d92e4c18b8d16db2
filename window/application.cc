// The application object.
#include "window/application.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTranslator>
#include <utility>

#include <cerrno>

#include "resources/error_texts.h"
#include "resources/strings.h"
#include "window/main_window.h"

namespace telvora {

bool InstallQtCzech(QTranslator& translator) {
  if (!translator.load(QLocale(QLocale::Czech, QLocale::CzechRepublic), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  return QCoreApplication::installTranslator(&translator);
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

// Pictures of the whole screen with the window on it, at the top of its content and
// scrolled to the bottom, then the window closes: how the window fits a given screen,
// seen without anyone at it.
void TakeScreenshots(MainWindow& window, const QString& folder) {
  QDir().mkpath(folder);
  const auto shoot = [&window, folder](const QString& name) {
    QScreen* screen = window.screen();
    if (screen != nullptr) screen->grabWindow(0).save(folder + "/screen-" + name + ".png");
    window.grab().save(folder + "/window-" + name + ".png");
  };
  // The first picture once the search has had time to find the demonstration unit, the
  // second once the scrolled content has been painted.
  constexpr int kSettleMs = 3000;
  constexpr int kRepaintMs = 300;
  auto* timer = new QTimer(&window);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, &window,
                   [&window, shoot, timer, scrolled = false]() mutable {
                     if (scrolled) {
                       shoot(QStringLiteral("bottom"));
                       window.close();
                       return;
                     }
                     shoot(QStringLiteral("top"));
                     QScrollArea& area = window.scrollArea();
                     area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
                     area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum());
                     scrolled = true;
                     timer->start(kRepaintMs);
                   });
  timer->start(kSettleMs);
}

}  // namespace

int Application::Run() {
  qtCzech_ = std::make_unique<QTranslator>();
  InstallQtCzech(*qtCzech_);
  MainWindow window;
  window.portMap() = ports_;
  window.BuildWindow();
  window.show();
  if (const QString folder = qEnvironmentVariable("TELVORA_SCREENSHOTS"); !folder.isEmpty()) {
    TakeScreenshots(window, folder);
  }
  return QApplication::exec();
}

}  // namespace telvora
