// The unit table, the image each unit gets and the steps on one unit.
#include "configuration/provisioning.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "configuration/backups.h"
#include "configuration/verify.h"
#include "link/commands.h"
#include "link/device_queries.h"
#include "link/outcome_text.h"
#include "link/port_diagnosis.h"
#include "link/port_search.h"
#include "link/serial_transport.h"
#include "resources/error_texts.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "text/json_writer.h"

namespace telvora {
namespace {

// The blocks whose fields a unit table may name: those of one entry. The number table's
// fields repeat 64 times and a column could not say which.
bool TableBlock(const BlockDescriptor& block) {
  // Blocks of more than one entry are left out of both ColumnFor and UnitTableKeys, so a column
  // naming one of their fields is refused as unknown.
  return block.entries == 1;
}

struct CsvRecord {
  // The line on which the record starts; it appears in messages and is kept as UnitRow::line for
  // reporting duplicate IMEIs.
  int line = 0;
  std::vector<std::string> cells;
};

struct CsvParse {
  std::vector<CsvRecord> records;
  int unclosedLine = 0;  // the line of a quote never closed; 0 when all were
};

// RFC 4180 cells: quoted cells may hold the separator, quotes doubled and line breaks.
CsvParse ParseCsv(std::string_view text, char separator) {
  CsvParse parse;
  int line = 1;
  std::size_t i = 0;
  // Each pass reads one record. `line` counts every line feed, including those inside quoted
  // cells, so a record keeps the line on which it began.
  while (i < text.size()) {
    CsvRecord record{line, {}};
    std::string cell;
    bool recordEnded = false;
    while (!recordEnded) {
      // A quote opens a quoted cell only as the cell's first character; a quote further in is kept
      // as an ordinary character.
      if (i < text.size() && text[i] == '"') {
        const int opened = line;
        ++i;
        bool closed = false;
        while (i < text.size()) {
          if (text[i] == '"') {
            // A doubled quote inside a quoted cell stands for one quote: "a""b" gives a"b.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              cell += '"';
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          if (text[i] == '\n') ++line;
          cell += text[i++];
        }
        if (!closed) {
          // The parse stops here. ParseUnitTable refuses the whole file on unclosedLine alone,
          // whatever records came before.
          parse.unclosedLine = opened;
          return parse;
        }
      }
      // Unquoted characters (also any after a closing quote) up to the separator or line end.
      while (i < text.size() && text[i] != separator && text[i] != '\n') {
        // A CR outside quotes is dropped, so CR LF files read like LF ones; inside quotes it is
        // kept as typed.
        if (text[i] != '\r') cell += text[i];
        ++i;
      }
      record.cells.push_back(std::move(cell));
      cell.clear();
      // A separator continues the record, so a trailing one adds an empty cell: "a,b," gives three
      // cells.
      if (i < text.size() && text[i] == separator) {
        ++i;
      } else {
        if (i < text.size()) ++i;  // the line feed
        ++line;
        recordEnded = true;
      }
    }
    // Blank lines separate nothing.
    const bool blank = record.cells.size() == 1 && record.cells[0].empty();
    // Only a record of one empty cell counts as blank; ",," gives three empty cells and is kept.
    if (!blank) parse.records.push_back(std::move(record));
  }
  return parse;
}

std::string Trimmed(std::string_view text) {
  // Only spaces and tabs are trimmed: " 123\t" gives "123", and a cell of nothing else gives "".
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

struct Column {
  const BlockDescriptor* block = nullptr;  // null for the IMEI
  const BlockField* field = nullptr;
};

std::optional<Column> ColumnFor(std::string_view key) {
  // Keys are matched exactly and case-sensitively. A Column with a null block marks the IMEI.
  if (key == "imei") return Column{};
  for (const BlockDescriptor* b : kConfigBlocks) {
    if (!TableBlock(*b)) continue;
    for (const BlockField& f : b->fields) {
      // Reserved fields never become columns; if two blocks share a name, the first in
      // kConfigBlocks wins.
      if (f.kind != FieldKind::kReserved && f.name == key) return Column{b, &f};
    }
  }
  return std::nullopt;
}

// The value of one cell for `field`, or why the field cannot hold it.
std::optional<std::string> CheckCell(const Column& column, const std::string& cell,
                                     UnitValue& value) {
  // The column must not be the IMEI's, whose field is null; AddRow skips that column before
  // calling.
  const BlockField& f = *column.field;
  value.block = column.block;
  value.field = &f;
  if (f.kind == FieldKind::kText) {
    value.text = Utf8ToUtf16(cell);
    // Length is measured as the text would be stored and compared with TextCapacity, not in the
    // cell's UTF-8 bytes.
    if (StoredLength(value.text) > TextCapacity(f)) {
      return StringWith(kStrUnitsTextTooLong, {String(f.labelId), QuotedInput(value.text),
                                               std::to_string(TextCapacity(f))});
    }
    return std::nullopt;
  }
  const std::u16string typed = Utf8ToUtf16(cell);
  const std::optional<std::int64_t> number = ParseDecimal(typed);
  const FieldRange range = RangeOf(f);
  if (!number) {
    return StringWith(kStrRefusedNotNumber, {String(f.labelId), QuotedInput(typed), RangeText(f)});
  }
  // The range is inclusive: min and max themselves are accepted.
  if (*number < range.min || *number > range.max) {
    return StringWith(kStrRefusedOutOfRange, {String(f.labelId), QuotedInput(typed), RangeText(f)});
  }
  // number is set only for numeric fields and only once the value has passed; text fields leave it
  // as it was.
  value.number = *number;
  return std::nullopt;
}

UnitTableLoad Refused(std::string message) {
  // A refusal carries only the message; its table stays unset, which is how callers tell it from a
  // load.
  UnitTableLoad load;
  load.error = std::move(message);
  return load;
}

// Columns of a display width, for the summary: one column a character of UTF-8.
std::size_t Width(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "č", two bytes, is one
  // column.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

std::string SecondsText(std::chrono::milliseconds elapsed) {
  // Rounded to the nearest tenth: 1249 ms gives (1249+50)/100 = 12, shown as "1,2"; 1250 ms gives
  // 13, "1,3".
  const auto tenths = (elapsed.count() + 50) / 100;
  return StringWith(kStrProvisionSeconds,
                    {std::to_string(tenths / 10) + "," + std::to_string(tenths % 10)});
}

std::string UserNameOf(const SettingsImage& image) {
  return Utf16ToUtf8(
      ReadText(SettingsPart(image, kBasicBlock), FieldNamed(kBasicFields, "userName")));
}

std::string OutcomeText(Outcome outcome, Direction direction) {
  return std::string(String(OutcomeStringId(outcome, direction)));
}

// The requests of one unit answered so far, told to the caller's report as they go.
class RequestCount {
 public:
  // `done` is where the caller's count stands already: 1 when the probe has been answered.
  RequestCount(const ProvisionReport& report, int done) : report_(report), done_(done) {}
  void Begin(ProvisionStep step) {
    // Only the step changes; done_ carries on, so the count grows across all steps of the unit.
    step_ = step;
    Tell();
  }
  void Add(int requests) {
    done_ += requests;
    Tell();
  }
  // A block transfer's own count, on top of what came before it.
  Progress ForBlock() {
    // With no report the link gets an empty Progress and makes no callbacks.
    if (!report_) return {};
    // The callback holds `this`, so the RequestCount must outlive the transfer. base is fixed when
    // the callback is made, and a repeat of the same total tells nothing.
    return [this, base = done_](int done, int /*total*/) {
      if (base + done == done_) return;
      done_ = base + done;
      Tell();
    };
  }
  // After a block: its whole count, whether or not each chunk was told.
  void BlockDone(int base, int chunks) {
    // Sets the exact total even if some chunks were not told: base 2 and 8 chunks give done_ 10.
    done_ = base + chunks;
    Tell();
  }
  int done() const { return done_; }

 private:
  void Tell() const {
    // The total is always ProvisionRequests(), even for a run that ends early.
    if (report_) report_(ProvisionProgress{step_, done_, ProvisionRequests()});
  }

  // A reference: the caller's ProvisionReport must outlive this counter.
  const ProvisionReport& report_;
  int done_;
  ProvisionStep step_ = ProvisionStep::kIdentify;
};

int BlocksReadRequests() {
  int n = 0;
  for (const BlockDescriptor* b : kConfigBlocks) n += ReadChunks(b->Spec());
  return n;
}

int BlocksWriteRequests() {
  int n = 0;
  for (const BlockDescriptor* b : kConfigBlocks) n += WriteChunks(b->Spec());
  return n;
}

void ProvisionCounted(LinkSession& link, const ProvisionPlan& plan, std::mutex& backupLock,
                      const std::stop_token& stop, ProvisionResult& result, RequestCount& count);

// The summary's cells of one unit: port, IMEI, user name, result and time.
std::array<std::string, 5> SummaryCells(const ProvisionResult& r) {
  // A message of several lines is shown on one.
  std::string message = r.message;
  std::ranges::replace(message, '\n', ' ');
  // "-" stands in for an unknown IMEI or user name, so no column of the summary is left blank.
  return {r.port, r.imei.empty() ? "-" : r.imei, r.userName.empty() ? "-" : r.userName, message,
          SecondsText(r.elapsed)};
}

std::array<std::string, 5> SummaryHeader() {
  return {
      std::string(String(kStrProvisionColumnPort)), std::string(String(kStrProvisionColumnImei)),
      std::string(String(kStrProvisionColumnUser)), std::string(String(kStrProvisionColumnResult)),
      std::string(String(kStrProvisionColumnTime))};
}

std::size_t DoneCount(const std::vector<ProvisionResult>& results) {
  return static_cast<std::size_t>(std::ranges::count_if(results, &ProvisionResult::ok));
}

const char* StatusKey(ProvisionStatus status) {
  switch (status) {
    case ProvisionStatus::kDone:
      return "done";
    case ProvisionStatus::kNoUnit:
      return "noUnit";
    case ProvisionStatus::kFailed:
      return "failed";
    case ProvisionStatus::kNotVerified:
      return "notVerified";
    case ProvisionStatus::kStopped:
      return "stopped";
  }
  // Reached only for a value outside the named cases, which is reported as failed.
  return "failed";
}

void WriteResultJson(JsonWriter& json, const ProvisionResult& r) {
  json.BeginObject(true);
  json.Key("port");
  json.String(r.port);
  json.Key("device");
  json.String(r.device);
  json.Key("imei");
  json.String(r.imei);
  json.Key("userName");
  json.String(r.userName);
  json.Key("result");
  json.String(StatusKey(r.status));
  json.Key("message");
  json.String(r.message);
  json.Key("unitChanged");
  // Written as 0 or 1, not as a JSON boolean.
  json.Number(r.unitChanged ? 1 : 0);
  json.Key("backup");
  // An empty string when no backup was saved.
  json.String(r.backup ? r.backup->string() : std::string());
  json.Key("milliseconds");
  json.Number(r.elapsed.count());
  json.EndObject();
}

// A CSV cell, quoted when it must be.
std::string CsvCell(const std::string& text) {
  // Quoted when the text holds a comma, quote, CR or LF; each inner quote is doubled, so he said
  // "hi" becomes "he said ""hi""".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char ch : text) {
    quoted += ch;
    if (ch == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string CsvRow(const std::array<std::string, 5>& cells) {
  std::string line;
  for (const std::string& cell : cells) line += (line.empty() ? "" : ",") + CsvCell(cell);
  // CR LF, as spreadsheets on every system read it.
  return line + "\r\n";
}

}  // namespace

int ProvisionRequests() {
  // The probe and the IMEI, then the blocks read, written and read back.
  return 2 + BlocksReadRequests() + BlocksWriteRequests() + BlocksReadRequests();
}

void KeepUnitFields(const SettingsImage& unit, SettingsImage& target) {
  for (const BlockDescriptor* b : kConfigBlocks) {
    // For each block, the unit's own fields are copied from `unit` into `target`; every other byte
    // stays as the target had it.
    CopyUnitFields(*b, SettingsPart(unit, *b), SettingsPart(target, *b));
  }
}

const UnitRow* UnitTable::Find(std::string_view imei) const {
  // The lookup is exact; rows are keyed by the IMEI as trimmed from its cell.
  const auto it = rows.find(std::string(imei));
  return it != rows.end() ? &it->second : nullptr;
}

std::vector<std::string_view> UnitTableKeys() {
  std::vector<std::string_view> keys;
  // The same filter and order as ColumnFor; the list is shown when a column is refused.
  for (const BlockDescriptor* b : kConfigBlocks) {
    if (!TableBlock(*b)) continue;
    for (const BlockField& f : b->fields) {
      if (f.kind != FieldKind::kReserved) keys.push_back(f.name);
    }
  }
  return keys;
}

namespace {

// The header's columns and where the IMEI stands, or why the header cannot be used.
struct TableHeader {
  std::vector<Column> columns;
  std::size_t imeiColumn = 0;
  std::string refusal;
};

TableHeader ReadHeader(const CsvRecord& record, const std::string& file) {
  TableHeader header;
  std::vector<std::string> seen;
  bool hasImei = false;
  for (const std::string& raw : record.cells) {
    // Keys are trimmed before any check, so " imei" and "imei" count as duplicates.
    const std::string key = Trimmed(raw);
    // Duplicates are checked before lookup, so an unknown key given twice is reported as a
    // duplicate.
    if (std::ranges::find(seen, key) != seen.end()) {
      header.refusal = StringWith(kStrUnitsDuplicateColumn, {file, key});
      return header;
    }
    seen.push_back(key);
    const std::optional<Column> column = ColumnFor(key);
    if (!column) {
      std::string allowed;
      for (const std::string_view k : UnitTableKeys()) {
        allowed += (allowed.empty() ? "" : ", ") + std::string(k);
      }
      header.refusal = StringWith(kStrUnitsUnknownColumn, {file, key, allowed});
      return header;
    }
    if (column->block == nullptr) {
      // Every header cell becomes one column, so this index is also the IMEI's cell index in each
      // row.
      header.imeiColumn = header.columns.size();
      hasImei = true;
    }
    header.columns.push_back(*column);
  }
  // A header without an imei column is refused, however valid its other columns.
  if (!hasImei) header.refusal = StringWith(kStrUnitsNoImeiColumn, {file});
  return header;
}

// One unit's row into the table; an empty text when it is taken, else why it is not.
std::string AddRow(const CsvRecord& record, const TableHeader& header, const std::string& file,
                   UnitTable& table) {
  const std::string line = std::to_string(record.line);
  // Fewer cells than columns are allowed; the missing ones leave those fields as the image has
  // them. More cells are refused.
  if (record.cells.size() > header.columns.size()) {
    return StringWith(kStrUnitsTooManyCells, {file, line});
  }
  const std::size_t imeiAt = header.imeiColumn;
  // Only the IMEI is trimmed; other cells reach CheckCell as they stand.
  const std::string imei =
      imeiAt < record.cells.size() ? Trimmed(record.cells[imeiAt]) : std::string();
  if (imei.empty()) return StringWith(kStrUnitsMissingImei, {file, line});
  if (const UnitRow* earlier = table.Find(imei)) {
    return StringWith(kStrUnitsDuplicateImei, {file, line, imei, std::to_string(earlier->line)});
  }
  UnitRow row;
  row.line = record.line;
  for (std::size_t c = 0; c < record.cells.size(); ++c) {
    // An empty cell leaves its field as in the image; a cell holding only spaces is not empty and
    // is checked.
    if (c == imeiAt || record.cells[c].empty()) continue;
    UnitValue value;
    if (const auto problem = CheckCell(header.columns[c], record.cells[c], value)) {
      return StringWith(kStrUnitsBadValue, {file, line, *problem});
    }
    row.values.push_back(std::move(value));
  }
  // A row is added only once every cell has passed, and the first refused row refuses the whole
  // table.
  table.rows.emplace(imei, std::move(row));
  return {};
}

}  // namespace

UnitTableLoad ParseUnitTable(std::string_view text, std::string_view name) {
  const std::string file(name);
  // A UTF-8 byte order mark is dropped before the header is read.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t headerEnd = std::min(text.find('\n'), text.size());
  const std::string_view firstLine = text.substr(0, headerEnd);
  // Spreadsheets set to Czech separate cells with semicolons.
  const char separator =
      firstLine.find(';') != std::string_view::npos && firstLine.find(',') == std::string_view::npos
          ? ';'
          : ',';
  const CsvParse csv = ParseCsv(text, separator);
  if (csv.unclosedLine != 0) {
    return Refused(StringWith(kStrUnitsUnclosedQuote, {file, std::to_string(csv.unclosedLine)}));
  }
  // No records means the text was empty or held only blank lines.
  if (csv.records.empty()) return Refused(StringWith(kStrUnitsEmpty, {file}));
  const TableHeader header = ReadHeader(csv.records.front(), file);
  if (!header.refusal.empty()) return Refused(header.refusal);

  UnitTableLoad load;
  // The table is made before any row, so a file holding only the header loads as an empty table,
  // not a refusal.
  load.table.emplace();
  for (std::size_t r = 1; r < csv.records.size(); ++r) {
    std::string refusal = AddRow(csv.records[r], header, file, *load.table);
    if (!refusal.empty()) return Refused(std::move(refusal));
  }
  return load;
}

UnitTableLoad LoadUnitTable(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are, so the BOM check and the CR handling in ParseCsv see
  // the raw text.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Refused(StringWith(kStrUnitsCannotRead, {path.string(), ErrorText(errno)}));
  std::ostringstream text;
  text << in.rdbuf();
  // A failure while reading gives no errno here, so EIO is reported.
  if (in.bad()) return Refused(StringWith(kStrUnitsCannotRead, {path.string(), ErrorText(EIO)}));
  return ParseUnitTable(text.str(), path.string());
}

void ApplyUnitRow(const UnitRow& row, SettingsImage& image) {
  for (const UnitValue& v : row.values) {
    // Each value goes into its own block's part of the image, in the order of the row's columns.
    const std::span<std::uint8_t> part = SettingsPart(image, *v.block);
    if (v.field->kind == FieldKind::kText) {
      WriteText(part, *v.field, v.text);
    } else {
      WriteNumber(part, *v.field, v.number);
    }
  }
}

void ProvisionUnit(LinkSession& link, const ProvisionPlan& plan, std::mutex& backupLock,
                   const std::stop_token& stop, ProvisionResult& result,
                   const ProvisionReport& report) {
  // The probe went before.
  RequestCount count(report, 1);
  ProvisionCounted(link, plan, backupLock, stop, result, count);
}

namespace {

// One unit's run through its phases. Each phase returns false once it has ended the run, with
// the result said.
class UnitRun {
 public:
  UnitRun(LinkSession& link, const ProvisionPlan& plan, const std::stop_token& stop,
          ProvisionResult& result, RequestCount& count)
      : link_(link), plan_(plan), stop_(stop), result_(result), count_(count) {}

  // Which unit this is: its IMEI keys its row and names its backup.
  bool Identify() {
    const QueryAnswer imei = QueryText(link_, plan_.password, cmd::kImei, stop_);
    // A stop is told apart from a failed query: it ends the run as stopped, not failed.
    if (imei.outcome == Outcome::kCancelled) return Stopped();
    if (!imei.ok()) {
      return Failed(
          StringWith(kStrProvisionImeiFailed, {OutcomeText(imei.outcome, Direction::kRead)}));
    }
    result_.imei = Utf16ToUtf8(imei.imei);
    count_.Add(1);
    return true;
  }

  // What the unit holds now: its own fields, and its backup.
  bool ReadHeld(SettingsImage& held) {
    // The step is set before reading even when no backup folder is set, since the blocks read also
    // feed KeepUnitFields.
    count_.Begin(ProvisionStep::kBackup);
    for (const BlockDescriptor* b : kConfigBlocks) {
      // base is taken before the transfer so that BlockDone can set the exact count afterwards.
      const int base = count_.done();
      const BlockResult read = link_.ReadBlock(b->Spec(), plan_.password, count_.ForBlock(), stop_);
      if (read.outcome == Outcome::kCancelled) return Stopped();
      if (!read.ok()) {
        return Failed(
            StringWith(kStrProvisionReadFailed,
                       {String(b->labelId), OutcomeText(read.outcome, Direction::kRead)}));
      }
      // The block's bytes are copied into the start of its part of `held`.
      std::ranges::copy(read.bytes, SettingsPart(held, *b).begin());
      count_.BlockDone(base, ReadChunks(b->Spec()));
    }
    // The name the unit held; Write replaces it with the name written.
    result_.userName = UserNameOf(held);
    return true;
  }

  bool BackUp(const SettingsImage& held, std::mutex& backupLock) {
    // With no backup folder the run goes on without a backup.
    if (!plan_.backupFolder) return true;
    // A fresh UnitBackup per unit, fed with every block already read and the IMEI marked as asked,
    // so BeforeWrite has nothing left to read or query.
    UnitBackup backup(*plan_.backupFolder);
    for (const BlockDescriptor* b : kConfigBlocks)
      backup.NoteRead(b->Spec(), SettingsPart(held, *b));
    backup.SetImei(result_.imei);
    // Everything is read: the backup only saves, and the units take turns at the folder so
    // that each finds the others' files whole when it numbers and prunes.
    const std::lock_guard lock(backupLock);
    const UnitBackup::Result made =
        backup.BeforeWrite(link_, plan_.password, stop_, std::chrono::system_clock::now());
    // The backup's own message says why; nothing has been written to the unit at this point.
    if (!made.ok) return Failed(StringWith(kStrProvisionBackupFailed, {made.message}));
    result_.backup = made.saved;
    return true;
  }

  bool Write(const SettingsImage& image) {
    count_.Begin(ProvisionStep::kWrite);
    for (const BlockDescriptor* b : kConfigBlocks) {
      const int base = count_.done();
      const BlockResult w = link_.WriteBlock(b->Spec(), SettingsPart(image, *b), plan_.password,
                                             count_.ForBlock(), stop_);
      // Set before the cancellation check, so a stop in the middle of a block still counts as
      // having changed the unit once any chunk went out.
      result_.unitChanged = result_.unitChanged || w.chunks > 0;
      if (w.outcome == Outcome::kCancelled) return Stopped();
      if (!w.ok()) {
        return Failed(StringWith(
            result_.unitChanged ? kStrProvisionWriteFailed : kStrProvisionWriteFailedNothing,
            {String(b->labelId), OutcomeText(w.outcome, Direction::kWrite)}));
      }
      count_.BlockDone(base, WriteChunks(b->Spec()));
    }
    // The user name reported is now the one just written.
    result_.userName = UserNameOf(image);
    return true;
  }

  bool Verify(const SettingsImage& image) {
    count_.Begin(ProvisionStep::kVerify);
    for (const BlockDescriptor* b : kConfigBlocks) {
      const VerifyResult check =
          VerifyWrite(link_, b->Spec(), SettingsPart(image, *b), plan_.password, stop_);
      if (check.outcome == Outcome::kCancelled) return Stopped();
      if (!check.ok()) {
        // A found difference gives kNotVerified; a read-back that could not be done gives kFailed.
        result_.status =
            check.firstDifference ? ProvisionStatus::kNotVerified : ProvisionStatus::kFailed;
        result_.message = StringWith(kStrProvisionNotVerified, {check.message});
        return false;
      }
      // Verification is counted a whole block at a time, by that block's read chunks.
      count_.Add(ReadChunks(b->Spec()));
    }
    // Reached only when every block has been read back and matched.
    result_.status = ProvisionStatus::kDone;
    result_.message = String(kStrProvisionDone);
    return true;
  }

 private:
  bool Stopped() {
    result_.status = ProvisionStatus::kStopped;
    // The mixed message is used when part of the unit was already written before the stop.
    result_.message =
        String(result_.unitChanged ? kStrProvisionStoppedMixed : kStrProvisionStopped);
    return false;
  }
  bool Failed(std::string message) {
    result_.status = ProvisionStatus::kFailed;
    result_.message = std::move(message);
    return false;
  }

  LinkSession& link_;
  const ProvisionPlan& plan_;
  // A reference: the caller's token must outlive the run.
  const std::stop_token& stop_;
  ProvisionResult& result_;
  RequestCount& count_;
};

void ProvisionCounted(LinkSession& link, const ProvisionPlan& plan, std::mutex& backupLock,
                      const std::stop_token& stop, ProvisionResult& result, RequestCount& count) {
  UnitRun run(link, plan, stop, result, count);
  // Zeroed, then filled block by block by ReadHeld.
  SettingsImage held{};
  // Short-circuit order: nothing is read without the IMEI, no backup is made without a whole read,
  // and nothing is written unless the backup was saved or not asked for.
  if (!run.Identify() || !run.ReadHeld(held) || !run.BackUp(held, backupLock)) return;
  // The plan's image with what stays the unit's own and its row of the table.
  SettingsImage image = plan.image;
  // The unit's own fields are kept first, so the table row's values, applied next, win over them.
  if (!plan.overwriteUnitFields) KeepUnitFields(held, image);
  if (plan.units != nullptr) {
    // A unit whose IMEI is not in the table gets the plan's image (with its kept fields) alone.
    if (const UnitRow* row = plan.units->Find(result.imei)) ApplyUnitRow(*row, image);
  }
  // Verification starts only once every block has been written.
  if (run.Write(image)) run.Verify(image);
}

}  // namespace

ProvisionResult ProvisionPort(int portIndex, const std::string& device, const ProvisionPlan& plan,
                              FrameObserver* frames, std::mutex& backupLock,
                              const std::stop_token& stop, const ProvisionReport& report) {
  const auto start = std::chrono::steady_clock::now();
  ProvisionResult result;
  // The 0-based index is shown 1-based: index 0 gives "com1".
  result.port = "com" + std::to_string(portIndex + 1);
  result.device = device;
  // The result stays kNoUnit unless the port opens and the probe is answered, or the run is
  // stopped.
  result.status = ProvisionStatus::kNoUnit;
  RequestCount count(report, 0);
  count.Begin(ProvisionStep::kIdentify);
  SerialTransport::Opened opened = SerialTransport::Open(device);
  if (!opened.transport) {
    const OpenProblem problem =
        opened.problem == OpenProblem::kNone ? OpenProblem::kOther : opened.problem;
    result.message = StringWith(kStrProvisionCannotOpen, {OpenProblemText(problem)});
  } else {
    // `frames` may be null, in which case nothing is logged.
    opened.transport->SetFrameObserver(frames);
    LinkSession link(std::move(opened.transport));
    // The probe is the first request; a stop here ends the run as stopped, and an answer
    // AnswersProbe rejects means no unit.
    const Reply probe = link.Transact(ProbeRequest(plan.password), stop);
    if (probe.outcome == Outcome::kCancelled) {
      result.status = ProvisionStatus::kStopped;
      result.message = String(kStrProvisionStopped);
    } else if (!AnswersProbe(probe.outcome)) {
      result.message = String(kStrProvisionNoUnit);
    } else {
      count.Add(1);
      ProvisionCounted(link, plan, backupLock, stop, result, count);
    }
    // The observer is detached before the link and its transport go out of scope.
    link.transport().SetFrameObserver(nullptr);
  }
  // The steady clock measures from before opening to the end, unaffected by changes to the wall
  // clock.
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return result;
}

std::string ProvisionSummaryText(const std::vector<ProvisionResult>& results) {
  std::vector<std::array<std::string, 5>> rows;
  rows.push_back(SummaryHeader());
  for (const ProvisionResult& r : results) rows.push_back(SummaryCells(r));
  std::array<std::size_t, 5> widths{};
  // Each column's width is the widest of its cells, header included, in display columns.
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Two spaces follow each padded cell and the last column is not padded: with width 5, "com1"
      // gets 3 spaces.
      if (c + 1 < row.size()) line += std::string(widths[c] - Width(row[c]) + 2, ' ');
    }
    text += line + "\n";
  }
  text += ProvisionTotalsText(results) + "\n";
  return text;
}

std::string ProvisionSummaryJson(const std::vector<ProvisionResult>& results) {
  JsonWriter json;
  json.BeginArray();
  // One object per result, in the order given.
  for (const ProvisionResult& r : results) WriteResultJson(json, r);
  json.EndArray();
  return json.Take();
}

std::string ProvisionResultLine(const ProvisionResult& result) {
  std::string line;
  // Cells joined by two spaces, unaligned: a line for one unit as it ends.
  for (const std::string& cell : SummaryCells(result)) line += (line.empty() ? "" : "  ") + cell;
  return line;
}

std::string ProvisionResultJson(const ProvisionResult& result) {
  JsonWriter json;
  WriteResultJson(json, result);
  return json.Take();
}

std::string ProvisionTotalsText(const std::vector<ProvisionResult>& results) {
  const std::size_t ok = DoneCount(results);
  // Failed is total minus done, so stopped, no unit and not verified all count as failed.
  return StringWith(kStrProvisionTotals, {std::to_string(results.size()), std::to_string(ok),
                                          std::to_string(results.size() - ok)});
}

std::string ProvisionTotalsJson(const std::vector<ProvisionResult>& results) {
  const std::size_t ok = DoneCount(results);
  JsonWriter json;
  json.BeginObject(true);
  json.Key("units");
  json.Number(static_cast<std::int64_t>(results.size()));
  json.Key("done");
  json.Number(static_cast<std::int64_t>(ok));
  json.Key("failed");
  // The same split as the text totals: everything not done counts as failed.
  json.Number(static_cast<std::int64_t>(results.size() - ok));
  json.EndObject();
  return json.Take();
}

std::string ProvisionSummaryCsv(const std::vector<ProvisionResult>& results) {
  // The header comes from the interface strings; every row ends in CR LF.
  std::string text = CsvRow(SummaryHeader());
  for (const ProvisionResult& r : results) text += CsvRow(SummaryCells(r));
  return text;
}

}  // namespace telvora
