// The service tab: the live communication log with the password masked, its save and clear,
// verified writes against a unit that stores something else and the handover report of what
// the pages show. The list of backups behind its "zálohy" has tests of its own.
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>

#include "link/commands.h"
#include "resources/error_texts.h"
#include "resources/strings.h"
#include "tests/configuration/report_sample.h"
#include "text/codepage.h"
#include "window/pages/basic_page.h"
#include "window/pages/service_page.h"
#include "window_fixture.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a tool of the system prints; nothing when the system does not have it.
std::optional<QString> ToolOutput(const QString& program, const QStringList& arguments) {
  const QString found = QStandardPaths::findExecutable(program);
  if (found.isEmpty()) return std::nullopt;
  QProcess tool;
  tool.start(found, arguments);
  if (!tool.waitForFinished(30000) || tool.exitCode() != 0) return QString();
  return QString::fromUtf8(tool.readAllStandardOutput());
}

class ServicePageTest : public UnitWindowTest {
 protected:
  ServicePage& service() { return dlg_->servicePage(); }
  void Click(TemplateForm& page, int id) { qobject_cast<QPushButton*>(page.Control(id))->click(); }
  // The port's reader thread hands each answer's line over on its own, possibly after the
  // job has ended: the log is complete once every request the unit took shows, with its
  // answer.
  QString LogWhenSettled() {
    const auto complete = [this] {
      const QString log = service().LogText();
      const auto taken = static_cast<qsizetype>(unit_.RequestCount());
      return log.count(QStringLiteral(" -> ")) >= taken &&
             log.count(QStringLiteral(" <- ")) >= taken;
    };
    EXPECT_TRUE(RunUntil(complete)) << service().LogText().toStdString();
    return service().LogText();
  }
};

TEST_F(ServicePageTest, TheLogShowsEveryFrameWithThePasswordMasked) {
  OpenFound();
  // A password the log must never show, in any form.
  unit_.SetPassword(UnitSimulator::PasswordBytes("9346"));
  qobject_cast<QLineEdit*>(dlg_->Control(main_window::kPassword))->setText("9346");
  ClickAndWait(dlg_->basicPage(), basic_page::kLoadButton);
  const QString log = LogWhenSettled();
  const QStringList lines = log.split('\n');
  // The port search's probe, then the block read's three chunks out and back.
  EXPECT_GE(lines.size(), 7);
  EXPECT_TRUE(log.contains("****"));
  for (const char* secret : {"9346", "39 33 34 36", "39333436"}) {
    EXPECT_FALSE(log.contains(secret)) << secret;
  }
  EXPECT_TRUE(log.contains("0x0400"));

  Click(service(), service_page::kClearLog);
  EXPECT_TRUE(service().LogText().isEmpty());
}

TEST_F(ServicePageTest, TheViewKeepsTheNewestLines) {
  Open();
  for (int i = 0; i < ServicePage::kLogLinesKept + 50; ++i) {
    service().AppendLogLine(QString("řádek %1").arg(i));
  }
  const QStringList lines = service().LogText().split('\n');
  ASSERT_EQ(lines.size(), ServicePage::kLogLinesKept);
  EXPECT_EQ(lines.front(), "řádek 50");
  EXPECT_EQ(lines.back(), QString("řádek %1").arg(ServicePage::kLogLinesKept + 49));
}

TEST_F(ServicePageTest, SavingTheLogWritesWhatTheViewShows) {
  OpenFound();
  ClickAndWait(dlg_->basicPage(), basic_page::kLoadButton);
  const QString log = LogWhenSettled();
  const fs::path target = devices_ / "zaznam";
  SetFileDialogHook(*dlg_,
                    [&](const FileDialogRequest&) -> std::optional<fs::path> { return target; });
  Click(service(), service_page::kSaveLog);

  std::ifstream in(fs::path(target).replace_extension("log"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(QString::fromStdString(text.str()), log + "\n");
  EXPECT_EQ(Status(), StringU16(kStrLogSaved));
}

TEST_F(ServicePageTest, AVerifiedWriteCatchesAUnitThatStoresSomethingElse) {
  OpenFound();
  auto* verify = qobject_cast<QCheckBox*>(service().Control(service_page::kVerifyWrites));
  ASSERT_NE(verify, nullptr);
  EXPECT_FALSE(verify->isChecked());
  // Byte 3 of the user name fails in the unit's memory.
  unit_.Configure([](UnitSimulatorOptions& o) { o.corruptStoredAt = kBasicBlock.address + 3; });
  qobject_cast<QLineEdit*>(dlg_->basicPage().Control(BasicControl("userName")))->setText("Sklep");

  // Unverified, the write looks done.
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  EXPECT_EQ(Status().rfind(StringU16(kStrDataWritten), 0), 0U);

  verify->click();
  unit_.ClearRequests();
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  // The field by its block and label, with what was written and what came back.
  const std::u16string status = Status();
  EXPECT_NE(status.find(u"Ověření zápisu"), std::u16string::npos) << Utf16ToUtf8(status);
  EXPECT_NE(
      status.find(u"základní konfigurace, název uživatele: zapsáno „Sklep“, přečteno „Sklšp“"),
      std::u16string::npos)
      << Utf16ToUtf8(status);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back().toStdU16String(), status);
  // The block went out, then came back.
  const std::vector<ReceivedRequest> requests = unit_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().header.type, 'r');

  // A unit that stores what it is given passes.
  unit_.Configure([](UnitSimulatorOptions& o) { o.corruptStoredAt.reset(); });
  ClickAndWait(dlg_->basicPage(), basic_page::kSaveButton);
  EXPECT_EQ(Status().rfind(StringU16(kStrDataWritten), 0), 0U);
}

// The report of a known settings file loaded into the pages, with one value changed on the
// page and not saved anywhere: as HTML and as PDF, each with the firmware and the IMEI the
// unit gave on this opening. The PDF's first page is left as a picture in the tests' output.
TEST_F(ServicePageTest, TheReportShowsWhatThePagesShowAsHtmlOrPdf) {
  OpenFound();
  ClickAndWait(dlg_->basicPage(), basic_page::kFirmwareButton);
  ClickAndWait(dlg_->basicPage(), basic_page::kImeiButton);
  const std::string imei = FastUnit().imei;
  const std::string firmware = FastUnit().firmware;
  EXPECT_EQ(dlg_->unitImei(), imei);
  EXPECT_EQ(dlg_->unitFirmware(), firmware);

  const fs::path sample = devices_ / "predani.cfg";
  ASSERT_TRUE(SaveSettingsFile(sample, ReportSampleImage()).ok());
  SetFileDialogHook(*dlg_,
                    [&](const FileDialogRequest&) -> std::optional<fs::path> { return sample; });
  Click(*dlg_, main_window::kLoadSettings);
  qobject_cast<QLineEdit*>(dlg_->basicPage().Control(BasicControl("exitDelay")))->setText("45");
  // The pages as they show the file: the exit delay as typed, and of the analog flags only the
  // bit the page has a box for.
  std::vector<ReportRow> rows = ReportSampleRows();
  for (ReportRow& r : rows) {
    if (r.label == "zpoždění při odchodu") r.value = "45 s";
    if (r.label == "hlídání výpadku stř. napětí") r.value = "zapnuto";
  }

  struct Case {
    const char* file;
    bool pdf;
  };
  for (const Case& c : {Case{"protokol", false}, Case{"protokol.pdf", true}}) {
    SCOPED_TRACE(c.file);
    const fs::path target = devices_ / c.file;
    std::vector<FileDialogRequest> asked;
    SetFileDialogHook(*dlg_, [&](const FileDialogRequest& r) -> std::optional<fs::path> {
      asked.push_back(r);
      return target;
    });
    dlg_->sheet().ShowPage(3);
    Click(service(), service_page::kReport);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].mode, FileDialogRequest::Mode::kSave);
    EXPECT_EQ(asked[0].filter, String(kStrReportFilter));
    EXPECT_EQ(Status(), StringU16(kStrReportSaved));
    // The user stays on the tab of the button.
    EXPECT_EQ(dlg_->sheet().ActivePageIndex(), 3);
    if (!c.pdf) {
      const std::string html = FileText(fs::path(target).replace_extension("html"));
      for (const ReportRow& r : rows) {
        EXPECT_NE(html.find(ReportRowHtml(r.label, r.value)), std::string::npos) << r.label;
      }
      EXPECT_NE(html.find(ReportRowHtml("IMEI", imei)), std::string::npos);
      EXPECT_NE(html.find(ReportRowHtml("firmware", firmware)), std::string::npos);
      EXPECT_EQ(html.find("5807"), std::string::npos);
      continue;
    }
    const std::string pdf = FileText(target);
    ASSERT_TRUE(pdf.starts_with("%PDF")) << pdf.substr(0, 16);
    const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    EXPECT_GE(QString::fromLatin1(pdf.data(), static_cast<qsizetype>(pdf.size())).count(page), 1);
    const QString file = QString::fromStdString(target.string());
    if (const std::optional<QString> text =
            ToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, "-"})) {
      const QString flat = text->simplified();
      std::vector<std::string> shown{std::string(String(kStrReportTitle)),
                                     imei,
                                     firmware,
                                     "Chata <Lipno>",
                                     "+420777000111",
                                     "✓"};
      for (const ReportRow& r : rows) {
        // Escaped only in HTML.
        if (r.value.find('&') == std::string::npos) shown.push_back(r.value);
        shown.push_back(r.label);
      }
      for (const std::string& part : shown) {
        EXPECT_TRUE(flat.contains(QString::fromStdString(part))) << part;
      }
      EXPECT_FALSE(flat.contains(QStringLiteral("5807")));
    } else {
      std::cerr << "pdftotext is missing: the PDF's text is not checked\n";
    }
    const fs::path pictures = TELVORA_TEST_OUTPUT;
    fs::create_directories(pictures);
    const fs::path picture = pictures / "service-report-page1";
    fs::remove(fs::path(picture).replace_extension("png"));
    if (ToolOutput(QStringLiteral("pdftoppm"), {"-png", "-r", "80", "-singlefile", file,
                                                QString::fromStdString(picture.string())})) {
      EXPECT_TRUE(fs::exists(fs::path(picture).replace_extension("png")));
    } else {
      std::cerr << "pdftoppm is missing: no picture of the report's first page\n";
    }
  }
}

// A report that cannot be written names the file and says why; one whose pages hold a value
// they refuse is not written at all.
TEST_F(ServicePageTest, AReportThatCannotBeSavedSaysWhereAndWhy) {
  Open();
  const fs::path nowhere = devices_ / "chybi" / "protokol.pdf";
  SetFileDialogHook(*dlg_,
                    [&](const FileDialogRequest&) -> std::optional<fs::path> { return nowhere; });
  Click(service(), service_page::kReport);
  EXPECT_EQ(Status(), StringU16(kStrReportNotSavedShort));
  ASSERT_EQ(boxes_.size(), 1U);
  EXPECT_TRUE(boxes_[0].startsWith(
      QString::fromStdString("Protokol nebyl uložen do souboru " + nowhere.string() + ".\n")))
      << boxes_[0].toStdString();
  EXPECT_TRUE(boxes_[0].contains(QString::fromStdString(ErrorText(ENOENT))))
      << boxes_[0].toStdString();

  const fs::path refused = devices_ / "protokol.html";
  SetFileDialogHook(*dlg_,
                    [&](const FileDialogRequest&) -> std::optional<fs::path> { return refused; });
  qobject_cast<QLineEdit*>(dlg_->basicPage().Control(BasicControl("exitDelay")))->setText("zítra");
  Click(service(), service_page::kReport);
  EXPECT_FALSE(fs::exists(refused));
  ASSERT_EQ(boxes_.size(), 2U);
  EXPECT_TRUE(boxes_[1].contains(QStringLiteral("zítra"))) << boxes_[1].toStdString();
  EXPECT_NE(Status(), StringU16(kStrReportSaved));
}

}  // namespace
}  // namespace telvora
