// The handover report as HTML: every number in its unit as a Czech reader writes it, and the
// places for who takes the unit over, where, who installed it and their signatures.
#include "configuration/report.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "resources/strings.h"
#include "tests/configuration/report_sample.h"

namespace telvora {
namespace {

ReportFacts Facts() {
  ReportFacts facts;
  facts.date = "12.12.2026 14:36";
  return facts;
}

std::string BlankRowHtml(std::string_view label) {
  return "<tr><th width=\"40%\">" + std::string(label) + "</th><td class=\"blank\">";
}

TEST(HandoverReport, NumbersStandInTheirUnitsUnderTheirNames) {
  struct Case {
    std::string_view field;
    std::int64_t value;
    std::string label;
    std::string shown;
  };
  const Case cases[] = {
      {"analogMax", 110, "analogový vstup max.", "11,0 V"},
      {"analogHysteresis", 3, "hystereze analogového vstupu", "0,3 V"},
      {"t1Min", -200, "teplota 1 min.", "-20,0 °C"},
      {"t1Hysteresis", 15, "hystereze teploty 1", "1,5 °C"},
      {"in2MinPulse", 5, "min. délka impulzu in2", "0,5 s"},
      {"in2EntryDelay", 20, "zpoždění příchodu in2", "20 s"},
      {"out2OnTime", 20, "doba sepnutí out2", "20 s"},
  };
  SettingsImage image = ReportSampleImage();
  for (const Case& c : cases) report_sample::Put(image, kBasicBlock, c.field, c.value);
  const std::string html = HandoverReportHtml(image, Facts());
  for (const Case& c : cases) {
    EXPECT_NE(html.find(ReportRowHtml(c.label, c.shown)), std::string::npos) << c.field;
  }
  // No value in tenths is left for the reader to divide.
  EXPECT_EQ(html.find("[0,1"), std::string::npos);
  EXPECT_EQ(html.find(">-200<"), std::string::npos);
  EXPECT_EQ(html.find(">110<"), std::string::npos);
}

// Given, the customer, the address and the installer are printed (escaped); not given, each
// has a blank two lines high to be written in by hand. The two signature lines always close
// the report, after the numbers.
TEST(HandoverReport, WhoAndWhereAreFilledInOrLeftBlankAboveTheSignatures) {
  struct Case {
    const char* name;
    std::string customer;
    std::string address;
    std::string installer;
  };
  const Case cases[] = {
      {"all given", "Jana <Nováková>", "Horní Lhota 12, 261 01 Příbram",
       "Petr Dvořák, Alarmy s.r.o."},
      {"none given", "", "", ""},
      {"only the installer", "", "", "Petr Dvořák"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFacts facts = Facts();
    facts.customer = c.customer;
    facts.address = c.address;
    facts.installer = c.installer;
    const std::string html = HandoverReportHtml(ReportSampleImage(), facts);
    const std::pair<std::string, std::string> fields[] = {
        {"zákazník", c.customer == "Jana <Nováková>" ? "Jana &lt;Nováková&gt;" : c.customer},
        {"adresa instalace", c.address},
        {"technik", c.installer},
    };
    for (const auto& [label, value] : fields) {
      const std::string expected =
          value.empty() ? BlankRowHtml(label) : ReportRowHtml(label, value);
      EXPECT_NE(html.find(expected), std::string::npos) << label;
      EXPECT_EQ(html.find(">" + label + "</th>"), html.rfind(">" + label + "</th>")) << label;
    }
    // Who and where stand under the date, ahead of the configuration.
    EXPECT_LT(html.find(">datum</th>"), html.find(">zákazník</th>"));
    EXPECT_LT(html.find(">technik</th>"), html.find("<h2>"));

    const std::size_t numbers = html.find("<h2>telefonní čísla</h2>");
    const std::size_t handover = html.find(String(kStrReportHandedOver));
    const std::size_t installer = html.find(">podpis technika<");
    const std::size_t customer = html.find(">&nbsp;<br>podpis zákazníka<");
    ASSERT_NE(numbers, std::string::npos);
    ASSERT_NE(handover, std::string::npos);
    ASSERT_NE(installer, std::string::npos);
    ASSERT_NE(customer, std::string::npos);
    EXPECT_LT(numbers, handover);
    EXPECT_LT(handover, installer);
    EXPECT_LT(installer, customer);
    // Both signatures in one row, so that no page comes between them.
    const std::string signatures = html.substr(installer, customer - installer);
    EXPECT_EQ(signatures.find("<tr"), std::string::npos);
  }
}

// The two heading rows of the numbers table are the table's head, which a printed page the
// table goes on to repeats, in a browser as in the PDF.
TEST(HandoverReport, TheNumbersTableHasItsHeadingRowsAsItsHead) {
  const std::string html = HandoverReportHtml(ReportSampleImage(), Facts());
  const std::size_t table = html.find("<table class=\"numbers\"");
  ASSERT_NE(table, std::string::npos);
  const std::size_t head = html.find("<thead>", table);
  const std::size_t headEnd = html.find("</thead>", table);
  ASSERT_NE(headEnd, std::string::npos);
  EXPECT_EQ(head, html.find('\n', table) + 1);
  const std::string rows = html.substr(head, headEnd - head);
  EXPECT_NE(rows.find(">telefonní číslo</th>"), std::string::npos);
  EXPECT_NE(rows.find("<th>návratová sms</th>"), std::string::npos);
  EXPECT_EQ(rows.find("<td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>3</td><td>+420777000111</td>", headEnd), std::string::npos);
}

}  // namespace
}  // namespace telvora
