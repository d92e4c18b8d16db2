// The handover report as a PDF, read back page by page with poppler's pdftotext: no table row
// is split between two pages, headings stay with what they introduce, the numbers table's head
// comes again on each page it goes on to, and the pages of a full configuration are left as
// pictures in the tests' output for a reviewer to look at.
#include "window/report_pdf.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "configuration/report.h"
#include "resources/strings.h"
#include "tests/configuration/report_sample.h"
#include "text/codepage.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

// What a tool of the system prints; nothing when the system does not have it.
std::optional<std::string> ToolOutput(const QString& program, const QStringList& arguments) {
  const QString found = QStandardPaths::findExecutable(program);
  if (found.isEmpty()) return std::nullopt;
  QProcess tool;
  tool.start(found, arguments);
  if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return std::string();
  return tool.readAllStandardOutput().toStdString();
}

fs::path OutputFolder() {
  const fs::path folder = TELVORA_TEST_OUTPUT;
  fs::create_directories(folder);
  return folder;
}

fs::path WritePdf(const std::string& html, const std::string& name) {
  const std::vector<std::uint8_t> pdf = ReportPdf(html);
  const fs::path file = OutputFolder() / name;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  return file;
}

// The text of each page; pdftotext ends every page with a form feed.
std::optional<std::vector<std::string>> PageTexts(const fs::path& pdf) {
  const std::optional<std::string> text =
      ToolOutput(QStringLiteral("pdftotext"), {QString::fromStdString(pdf.string()), "-"});
  if (!text) return std::nullopt;
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t end = text->find('\f'); end != std::string::npos;
       start = end + 1, end = text->find('\f', start)) {
    pages.push_back(text->substr(start, end - start));
  }
  return pages;
}

// Every page holds something more than its number: no break leaves a page empty.
void ExpectNoEmptyPage(const std::vector<std::string>& pages) {
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::string number =
        StringWith(kStrReportPage, {std::to_string(p + 1), std::to_string(pages.size())});
    std::string rest = pages[p];
    if (const std::size_t at = rest.find(number); at != std::string::npos) {
      rest.erase(at, number.size());
    }
    EXPECT_NE(rest.find_first_not_of(" \n"), std::string::npos) << "page " << p + 1 << " is empty";
  }
}

// The pages a word stands on, once for each time it stands there, in order.
std::vector<int> PagesOf(const std::vector<std::string>& pages, const std::string& word) {
  std::vector<int> found;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (std::size_t at = pages[p].find(word); at != std::string::npos;
         at = pages[p].find(word, at + 1)) {
      found.push_back(static_cast<int>(p));
    }
  }
  return found;
}

// The page of a word that stands once; -1 when it stands on none or more often.
int PageOf(const std::vector<std::string>& pages, const std::string& word) {
  const std::vector<int> found = PagesOf(pages, word);
  EXPECT_EQ(found.size(), 1U) << word;
  return found.size() == 1 ? found.front() : -1;
}

// A table row of words that the test finds again: "R3a" in the first cell, "R3b1" to "R3bN"
// one a line in the second.
std::string TallRow(int row, int lines) {
  std::string html = "<tr><td>R" + std::to_string(row) + "a</td><td>";
  for (int line = 1; line <= lines; ++line) {
    if (line > 1) html += "<br>";
    html += "R" + std::to_string(row) + "b" + std::to_string(line);
  }
  return html + "</td></tr>\n";
}

std::vector<std::string> TallRowWords(int row, int lines) {
  std::vector<std::string> words{"R" + std::to_string(row) + "a"};
  for (int line = 1; line <= lines; ++line) {
    words.push_back("R" + std::to_string(row) + "b" + std::to_string(line));
  }
  return words;
}

// Tables whose rows are one to six lines tall, under headings, one with a head of its own:
// wherever a page ends, it ends between two rows, never inside one, and a heading never ends
// a page.
TEST(ReportPdfTest, NoRowIsSplitBetweenPagesAndNoHeadingEndsOne) {
  struct Case {
    const char* name;
    int tables;
    int rowsPerTable;
    bool head;
    int (*lines)(int row);
  };
  const Case cases[] = {
      {"rows four lines tall", 1, 70, false, [](int) { return 4; }},
      {"rows of every height", 1, 90, false, [](int row) { return 1 + row % 6; }},
      {"short tables under headings", 12, 9, false, [](int row) { return 1 + row % 3; }},
      {"a table with a head", 1, 80, true, [](int row) { return 1 + row % 4; }},
      {"headings over tall first rows", 20, 3, false, [](int row) { return row % 3 == 0 ? 5 : 1; }},
      {"headings over heads and tall rows", 16, 4, true, [](int row) { return 1 + row % 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string html = "<html><body style=\"font-size:9pt\">\n";
    int row = 0;
    for (int t = 0; t < c.tables; ++t) {
      html += "<h3>T" + std::to_string(t) + "heading</h3>\n<table border=\"1\" width=\"100%\">\n";
      if (c.head) html += "<thead><tr><th>H1head</th><th>H2head</th></tr></thead>\n";
      for (int r = 0; r < c.rowsPerTable; ++r, ++row) html += TallRow(row, c.lines(row));
      html += "</table>\n";
    }
    html += "</body></html>\n";
    const fs::path pdf = WritePdf(html, "report-rows.pdf");
    const std::optional<std::vector<std::string>> pages = PageTexts(pdf);
    if (!pages) GTEST_SKIP() << "pdftotext is missing";
    ASSERT_GT(pages->size(), 1U) << "the case must fill more than a page";
    ExpectNoEmptyPage(*pages);
    row = 0;
    for (int t = 0; t < c.tables; ++t) {
      const int heading = PageOf(*pages, "T" + std::to_string(t) + "heading");
      for (int r = 0; r < c.rowsPerTable; ++r, ++row) {
        const std::vector<std::string> words = TallRowWords(row, c.lines(row));
        const int page = PageOf(*pages, words.front());
        ASSERT_GE(page, 0) << words.front();
        for (const std::string& word : words) {
          EXPECT_EQ(PageOf(*pages, word), page) << "row " << row << " is split at " << word;
        }
        if (r == 0) {
          EXPECT_EQ(heading, page) << "the heading of table " << t << " ends a page";
        }
        if (c.head) {
          EXPECT_NE((*pages)[static_cast<std::size_t>(page)].find("H2head"), std::string::npos)
              << "page " << page << " lacks the table's head";
        }
      }
    }
  }
}

// Text that wraps in the report's value column, between two words the test finds again.
std::u16string LongText(int field) {
  const std::u16string n = Utf8ToUtf16(std::to_string(field));
  return u"Z" + n + u"zacatek WWWWWWWWWW MMMMMMMMMM WWWWWWWWWW MMMMMMMMMM K" + n + u"konec";
}

// Every value as long as its field allows and every number in use: a report of three pages.
SettingsImage FullConfiguration() {
  using report_sample::Put;
  using report_sample::PutText;
  SettingsImage image = ReportSampleImage();
  int field = 0;
  for (const BlockDescriptor* block : {&kBasicBlock, &kInternetBlock}) {
    for (const BlockField& f : block->fields) {
      if (f.kind == FieldKind::kText) PutText(image, *block, f.name, LongText(field++));
      if (f.kind == FieldKind::kBits) Put(image, *block, f.name, (1 << (8 * f.width)) - 1);
    }
  }
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    PutText(image, kNumberBlock, "number", Utf8ToUtf16("+420777001" + std::to_string(100 + i)), i);
    Put(image, kNumberBlock, "ringLength", static_cast<std::int64_t>(10 + i), i);
    Put(image, kNumberBlock, "ringCount", static_cast<std::int64_t>(i % 5), i);
    Put(image, kNumberBlock, "smsMask", static_cast<std::int64_t>((i * 37) & 0x7F), i);
    Put(image, kNumberBlock, "ringMask", static_cast<std::int64_t>((i * 11) & 0x1F), i);
  }
  return image;
}

// A configuration with all 64 numbers in use and every text as long as it goes: each row whole
// on its page, each number once under the table's head, the handover sentence on the page of
// the signatures. Every page is left as a picture in build/test-output.
TEST(ReportPdfTest, AFullConfigurationKeepsEveryRowWholeAndIsLeftAsPictures) {
  ReportFacts facts;
  facts.date = "12.12.2026 14:36";
  facts.firmware = "v14-01-21";
  facts.imei = "356938035643809";
  facts.customer = "Jana Nováková";
  facts.address = "Horní Lhota 12, 261 01 Příbram";
  const std::string html = HandoverReportHtml(FullConfiguration(), facts);
  std::ofstream(OutputFolder() / "report-full.html") << html;
  const fs::path pdf = WritePdf(html, "report-full.pdf");
  const std::optional<std::vector<std::string>> pages = PageTexts(pdf);
  if (!pages) GTEST_SKIP() << "pdftotext is missing";
  ASSERT_GE(pages->size(), 3U);
  ExpectNoEmptyPage(*pages);

  // The user's name stands twice: at the top and among the basic settings.
  for (int field = 0; field < 12; ++field) {
    const std::string n = std::to_string(field);
    const std::vector<int> first = PagesOf(*pages, "Z" + n + "zacatek");
    EXPECT_EQ(first.size(), field == 0 ? 2U : 1U) << field;
    EXPECT_EQ(PagesOf(*pages, "K" + n + "konec"), first) << "the row of text " << field;
  }
  // A word of the head that no cell wraps.
  const std::string head(String(kStrLabelRingEvents));
  for (std::size_t i = 0; i < kNumberEntries; ++i) {
    const int page = PageOf(*pages, "+420777001" + std::to_string(100 + i));
    ASSERT_GE(page, 0) << i;
    EXPECT_NE((*pages)[static_cast<std::size_t>(page)].find(head), std::string::npos)
        << "page " << page << " lacks the numbers table's head";
  }
  const std::string& last = pages->back();
  for (const int id :
       {kStrReportHandedOver, kStrReportInstallerSignature, kStrReportCustomerSignature}) {
    EXPECT_NE(last.find(String(id)), std::string::npos) << String(id);
  }
  for (const std::string& given : {facts.customer, facts.address, facts.imei}) {
    EXPECT_EQ(PageOf(*pages, given), 0) << given;
  }
  EXPECT_NE(pages->front().find(String(kStrReportInstaller)), std::string::npos);
  for (std::size_t p = 0; p < pages->size(); ++p) {
    EXPECT_NE((*pages)[p].find(StringWith(kStrReportPage,
                                          {std::to_string(p + 1), std::to_string(pages->size())})),
              std::string::npos)
        << "page " << p + 1 << " lacks its number";
  }

  const fs::path pictures = OutputFolder() / "report-full";
  for (std::size_t p = 1; p <= 9; ++p) {
    fs::remove(pictures.string() + "-" + std::to_string(p) + ".png");
  }
  if (ToolOutput(QStringLiteral("pdftoppm"),
                 {"-png", "-r", "80", QString::fromStdString(pdf.string()),
                  QString::fromStdString(pictures.string())})) {
    for (std::size_t p = 1; p <= pages->size(); ++p) {
      EXPECT_TRUE(fs::exists(pictures.string() + "-" + std::to_string(p) + ".png")) << p;
    }
  } else {
    std::cerr << "pdftoppm is missing: no pictures of the report's pages\n";
  }
}

// The command line writes a report named *.pdf as a PDF through the maker it is handed, with
// who and where given as options.
TEST(ReportPdfTest, TheCommandLineWritesAPdfWhereTheNameAsksForOne) {
  const fs::path settings = OutputFolder() / "report-cli.cfg";
  ASSERT_TRUE(SaveSettingsFile(settings, ReportSampleImage()).ok());
  const fs::path pdf = OutputFolder() / "report-cli.pdf";
  fs::remove(pdf);
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(RunCli({"report", settings.string(), "--output", pdf.string(), "--customer",
                    "Jana Nováková", "--installer", "Petr Dvořák"},
                   out, err, {}, ReportPdf),
            kExitDone)
      << err.str();
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(bytes.starts_with("%PDF")) << bytes.substr(0, 16);
  const std::optional<std::vector<std::string>> pages = PageTexts(pdf);
  if (!pages) GTEST_SKIP() << "pdftotext is missing";
  EXPECT_EQ(PageOf(*pages, "Jana Nováková"), 0);
  EXPECT_EQ(PageOf(*pages, "Petr Dvořák"), 0);
  EXPECT_EQ(PageOf(*pages, "+420777000111"), static_cast<int>(pages->size()) - 1);
}

// The program itself, run where there is no display: it makes its own offscreen application
// for the layout and writes the PDF.
TEST(ReportPdfTest, TheCommandLineProgramWritesAPdfWithoutADisplay) {
  const fs::path settings = OutputFolder() / "report-program.cfg";
  ASSERT_TRUE(SaveSettingsFile(settings, ReportSampleImage()).ok());
  const fs::path pdf = OutputFolder() / "report-program.PDF";
  fs::remove(pdf);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    environment.remove(QString::fromLatin1(name));
  }
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(TELVORA_CLI_PROGRAM),
                {"report", QString::fromStdString(settings.string()), "--output",
                 QString::fromStdString(pdf.string())});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(bytes.starts_with("%PDF")) << bytes.substr(0, 16);
}

}  // namespace
}  // namespace telvora
