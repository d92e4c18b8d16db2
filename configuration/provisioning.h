// One settings file onto many units: the table of each unit's own values (a CSV file keyed by
// IMEI), the image each unit gets, and the steps on one unit: identify, back up, write, verify.
// Each unit runs on its own session; nothing here is shared between units but the backup
// folder, which the caller guards with a lock of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/config_blocks.h"
#include "configuration/settings_file.h"
#include "link/session.h"

namespace telvora {

// The unit's own fields (see BlockField::unitOwn) of `unit` into `target`.
void KeepUnitFields(const SettingsImage& unit, SettingsImage& target);

// One value of a unit's row: the field it goes into, and the value, checked already.
struct UnitValue {
  const BlockDescriptor* block = nullptr;
  const BlockField* field = nullptr;
  std::u16string text;      // text fields
  std::int64_t number = 0;  // every other field
};

struct UnitRow {
  int line = 0;  // where the row starts in its file, 1-based
  std::vector<UnitValue> values;
};

// Rows keyed by IMEI.
struct UnitTable {
  std::map<std::string, UnitRow> rows;
  const UnitRow* Find(std::string_view imei) const;
};

struct UnitTableLoad {
  std::optional<UnitTable> table;
  std::string error;  // UTF-8 Czech, names the file and the line; empty when loaded
};

// The columns a unit table may have besides "imei": every field of the basic and internet
// blocks as the JSON view names it, reserved bytes left out.
std::vector<std::string_view> UnitTableKeys();

// A CSV text: a header row naming "imei" and field keys, then one row a unit. Cells separated
// by commas (by semicolons when the header has some and no comma), double quotes around a cell
// that holds the separator, a quote or a line break, "" for a quote inside; a UTF-8 BOM and
// CR LF line ends are taken. A row may end early, and an empty cell gives no value: the unit
// keeps what it would have had. Unknown or repeated columns, rows without an IMEI, an IMEI
// twice and values a field cannot hold are refused. `name` is how messages name the file.
UnitTableLoad ParseUnitTable(std::string_view text, std::string_view name);
UnitTableLoad LoadUnitTable(const std::filesystem::path& path);

// Writes the row's values into `image`.
void ApplyUnitRow(const UnitRow& row, SettingsImage& image);

// What every unit of one run gets.
struct ProvisionPlan {
  SettingsImage image{};
  PasswordBytes password{};
  // False: each unit keeps its own fields; true: they take the file's values too.
  bool overwriteUnitFields = false;
  const UnitTable* units = nullptr;
  // Where each unit's backup goes; none: no backup.
  std::optional<std::filesystem::path> backupFolder;
};

// How far a unit came.
enum class ProvisionStatus : std::uint8_t {
  kDone,         // written and read back as written
  kNoUnit,       // the port opened, or not, but no unit answered there
  kFailed,       // something went wrong on the unit; the message says what
  kNotVerified,  // the unit holds other bytes than were written
  kStopped,      // stopped from outside
};

struct ProvisionResult {
  std::string port;    // "com3"
  std::string device;  // "/dev/ttyUSB0"
  std::string imei;
  std::string userName;  // UTF-8: what the unit holds now, as far as known
  ProvisionStatus status = ProvisionStatus::kFailed;
  std::string message;  // UTF-8 Czech: the result as the summary says it
  // Some of the new configuration reached the unit (a failure after that leaves it mixed).
  bool unitChanged = false;
  std::optional<std::filesystem::path> backup;
  std::chrono::milliseconds elapsed{0};
  bool ok() const { return status == ProvisionStatus::kDone; }
};

// The steps of one unit, in their order.
enum class ProvisionStep : std::uint8_t {
  kIdentify,  // is a unit there, and which (the probe, the IMEI)
  kBackup,    // its three blocks read, and saved as its backup
  kWrite,     // the plan's blocks written
  kVerify,    // every block read back and compared
};

// How far one unit has come: the step under way, and the requests answered of all that the
// whole unit takes (ProvisionRequests()), so that one bar shows the unit from probe to verify.
struct ProvisionProgress {
  ProvisionStep step = ProvisionStep::kIdentify;
  int done = 0;
  int total = 0;
};
// Called on the unit's own thread, after each request answered and as each step begins.
using ProvisionReport = std::function<void(const ProvisionProgress& progress)>;

// The requests one unit takes from the probe to the last read-back: the probe, the IMEI, its
// blocks read, written and read again.
int ProvisionRequests();

// Identifies the unit on `link` (its IMEI), reads its configuration, backs it up (saving under
// `backupLock`), writes the plan's image with the unit's own values kept and its row of the
// table applied, and reads every block back to compare. Fills everything of `result` but the
// port, the device and the time. `report` counts from after the probe, which the caller sent.
void ProvisionUnit(LinkSession& link, const ProvisionPlan& plan, std::mutex& backupLock,
                   const std::stop_token& stop, ProvisionResult& result,
                   const ProvisionReport& report = {});

// One port of a run, on a thread of its own: opens `device` (COM index `portIndex`), asks
// whether a unit answers there, provisions it as ProvisionUnit does, and times it all. The
// port's frames go to `frames` when given; the port is closed again when this returns. The
// command line and the window run one of these a port.
ProvisionResult ProvisionPort(int portIndex, const std::string& device, const ProvisionPlan& plan,
                              FrameObserver* frames, std::mutex& backupLock,
                              const std::stop_token& stop, const ProvisionReport& report = {});

// The summary: one line a unit, in columns (port, IMEI, user name, result, time), then the
// totals.
std::string ProvisionSummaryText(const std::vector<ProvisionResult>& results);
// The same as a JSON array of objects.
std::string ProvisionSummaryJson(const std::vector<ProvisionResult>& results);
// One unit's line as the summary has it, but without the other units' column widths to
// follow: the columns two blanks apart. No line feed.
std::string ProvisionResultLine(const ProvisionResult& result);
// One unit as the JSON summary has it, on one line. No line feed.
std::string ProvisionResultJson(const ProvisionResult& result);
// The totals line of the summary (units, done, failed). No line feed.
std::string ProvisionTotalsText(const std::vector<ProvisionResult>& results);
// The totals as one JSON object on one line: units, done, failed. No line feed.
std::string ProvisionTotalsJson(const std::vector<ProvisionResult>& results);
// The summary as a CSV file for a spreadsheet: a header row of the summary's column names,
// then one row a unit; UTF-8, cells quoted where they hold a comma, a quote or a line break.
std::string ProvisionSummaryCsv(const std::vector<ProvisionResult>& results);

}  // namespace telvora
