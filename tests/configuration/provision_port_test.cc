// The one-port step of a provisioning run on a simulated unit: the progress it reports for a
// bar per unit, and the summary's lines and CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "configuration/provisioning.h"
#include "link/commands.h"
#include "resources/strings.h"
#include "tests/support/fast_unit.h"
#include "text/codepage.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

using Step = ProvisionStep;

std::vector<ProvisionProgress> Provision(UnitSimulator& sim, ProvisionResult& result) {
  std::vector<ProvisionProgress> reports;
  ProvisionPlan plan;
  plan.password = PasswordFromText(kDefaultPassword);
  WriteNumber(SettingsPart(plan.image, kBasicBlock), FieldNamed(kBasicFields, "exitDelay"), 42);
  std::mutex backupLock;
  result = ProvisionPort(2, sim.DevicePath(), plan, nullptr, backupLock, {},
                         [&reports](const ProvisionProgress& p) { reports.push_back(p); });
  return reports;
}

// The reports of a run go forward only: steps in their order, requests never fewer, the
// total the same throughout.
void ExpectForwardOnly(const std::vector<ProvisionProgress>& reports) {
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().step, Step::kIdentify);
  EXPECT_EQ(reports.front().done, 0);
  for (std::size_t i = 1; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(reports[i].step, reports[i - 1].step);
    EXPECT_GE(reports[i].done, reports[i - 1].done);
    EXPECT_EQ(reports[i].total, ProvisionRequests());
  }
}

// A whole unit: every step is told, and the bar ends full with as many requests as the unit
// was sent.
TEST(ProvisionPort, ReportsEveryStepAndEndsWithEveryRequestCounted) {
  UnitSimulator sim(FastUnit());
  ASSERT_TRUE(sim.Start());
  ProvisionResult result;
  const std::vector<ProvisionProgress> reports = Provision(sim, result);
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(result.port, "com3");
  EXPECT_EQ(result.device, sim.DevicePath());
  ExpectForwardOnly(reports);
  for (const Step step : {Step::kIdentify, Step::kBackup, Step::kWrite, Step::kVerify}) {
    EXPECT_TRUE(std::ranges::any_of(reports, [step](const auto& p) { return p.step == step; }))
        << static_cast<int>(step);
  }
  EXPECT_EQ(reports.back().step, Step::kVerify);
  EXPECT_EQ(reports.back().done, ProvisionRequests());
  EXPECT_EQ(static_cast<int>(sim.RequestCount()), ProvisionRequests());
  sim.Stop();
}

// A unit that stops answering at its fourth write chunk: the bar stands at the write, at the
// requests it answered.
TEST(ProvisionPort, AUnitThatStopsAnsweringLeavesTheBarWhereItStopped) {
  UnitSimulator sim(FastUnit());
  ASSERT_TRUE(sim.Start());
  int reads = 0;
  for (const BlockDescriptor* b : kConfigBlocks) reads += ReadChunks(b->Spec());
  // The probe, the IMEI, the reads and three writes are answered.
  const int answered = 1 + 1 + reads + 3;
  sim.InjectAt(sim.RequestCount() + static_cast<std::uint64_t>(answered) + 1, SimFault::Silent());
  ProvisionResult result;
  const std::vector<ProvisionProgress> reports = Provision(sim, result);
  EXPECT_EQ(result.status, ProvisionStatus::kFailed);
  EXPECT_TRUE(result.unitChanged);
  ExpectForwardOnly(reports);
  EXPECT_EQ(reports.back().step, Step::kWrite);
  EXPECT_EQ(reports.back().done, answered);
  sim.Stop();
}

// One unit's line, the totals and the CSV file carry the summary's columns.
TEST(ProvisionSummary, LinesTotalsAndCsvCarryTheSummarysColumns) {
  ProvisionResult done;
  done.port = "com1";
  done.imei = "356938035640001";
  done.userName = "Chata, Dolní \"Lhota\"";
  done.status = ProvisionStatus::kDone;
  done.message = String(kStrProvisionDone);
  done.elapsed = std::chrono::milliseconds(1240);
  ProvisionResult failed;
  failed.port = "com2";
  failed.status = ProvisionStatus::kFailed;
  failed.message = "první\ndruhý";
  const std::vector<ProvisionResult> results = {done, failed};

  const std::string seconds = StringWith(kStrProvisionSeconds, {"1,2"});
  const std::string noTime = StringWith(kStrProvisionSeconds, {"0,0"});
  EXPECT_EQ(ProvisionResultLine(done), "com1  356938035640001  Chata, Dolní \"Lhota\"  " +
                                           std::string(String(kStrProvisionDone)) + "  " + seconds);
  EXPECT_EQ(ProvisionResultLine(failed), "com2  -  -  první druhý  " + noTime);
  EXPECT_EQ(ProvisionTotalsText(results), StringWith(kStrProvisionTotals, {"2", "1", "1"}));
  EXPECT_EQ(ProvisionTotalsJson(results), "{\"units\": 2, \"done\": 1, \"failed\": 1}");
  const std::string json = ProvisionResultJson(done);
  EXPECT_EQ(json.find('\n'), std::string::npos) << json;
  EXPECT_NE(json.find("\"result\": \"done\""), std::string::npos) << json;

  const std::string header = std::string(String(kStrProvisionColumnPort)) + "," +
                             std::string(String(kStrProvisionColumnImei)) + "," +
                             std::string(String(kStrProvisionColumnUser)) + "," +
                             std::string(String(kStrProvisionColumnResult)) + "," +
                             std::string(String(kStrProvisionColumnTime));
  // The decimal comma of the time is quoted like any other.
  EXPECT_EQ(ProvisionSummaryCsv(results),
            header + "\r\n" + "com1,356938035640001,\"Chata, Dolní \"\"Lhota\"\"\"," +
                std::string(String(kStrProvisionDone)) + ",\"" + seconds + "\"\r\n" +
                "com2,-,-,první druhý,\"" + noTime + "\"\r\n");
}

}  // namespace
}  // namespace telvora
