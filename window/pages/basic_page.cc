// The basic configuration page: its block to and from the unit, and the live queries.
#include "window/pages/basic_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "link/commands.h"
#include "link/device_queries.h"
#include "link/outcome_text.h"
#include "platform/local_time.h"
#include "relay/relay_query.h"
#include "resources/strings.h"
#include "text/codepage.h"
#include "window/forms/prompts.h"
#include "window/pages/block_recipe.h"
#include "window/pages/field_items.h"

namespace telvora {

namespace {
using namespace basic_page;  // the controls of this page

// The limit is used twice: the edit's length limit and tooltip in the constructor, and the cut
// that OnCredit applies before sending.
constexpr std::size_t kCreditCodeMax = 15;

// The reading in tenths of a volt, back from its shown text: both parts carry the value's
// sign, so tens and tenths add up to it exactly.
std::u16string VoltageTenths(std::u16string_view shown) {
  // Each UTF-16 unit becomes one char, which leaves the digits, sign and dot of a reading
  // unchanged.
  const std::string text(shown.begin(), shown.end());
  const auto dot = text.find('.');
  // Text with no dot gives an empty string, so the status line is given nothing to show as tenths.
  if (dot == std::string::npos) return {};
  // The first strtol stops at the dot, and the second starts just after it: "12.3" gives 12 * 10 +
  // 3 = 123.
  const long tenths = std::strtol(text.c_str(), nullptr, 10) * 10 +
                      std::strtol(text.c_str() + dot + 1, nullptr, 10);
  const std::string digits = std::to_string(tenths);
  return {digits.begin(), digits.end()};
}

std::tm LocalNow() {
  return LocalTimeNow();
}
}  // namespace

// The handlers are registered first, then the edit limits, and InitTexts fills the controls last.
BasicPage::BasicPage(PageHost& host, QWidget* parent)
    : TemplateForm(*FindTemplate(kBasicPageTemplate), parent), host_(host) {
  SetHandler(kLoadButton, Notification::kClicked, [this] { OnLoadData(); });
  SetHandler(kSaveButton, Notification::kClicked, [this] { OnSaveData(); });
  SetHandler(kFirmwareButton, Notification::kClicked, [this] { OnFirmware(); });
  SetHandler(kImeiButton, Notification::kClicked, [this] { OnImei(); });
  SetHandler(kSignalButton, Notification::kClicked, [this] { OnSignal(); });
  SetHandler(kReadClockButton, Notification::kClicked, [this] { OnReadClock(); });
  SetHandler(kWriteClockButton, Notification::kClicked, [this] { OnWriteClock(); });
  SetHandler(kOperatorCombo, Notification::kSelectionChanged, [this] { OnOperatorChange(); });
  SetHandler(kCreditButton, Notification::kClicked, [this] { OnCredit(); });
  SetHandler(kVoltageButton, Notification::kClicked, [this] { OnVoltage(); });
  SetHandler(kTemperatureButton, Notification::kClicked, [this] { OnTemperatures(); });
  // Only numeric edits that have a control get a live recheck, and it acts only once a field has
  // been marked refused.
  for (const BlockField& f : kBasicFields) {
    if (IsNumericEdit(f.kind) && f.controlId != 0) {
      // The lambda holds a reference to the entry in kBasicFields, not a copy, so that table must
      // outlive the page.
      SetHandler(f.controlId, Notification::kTextChanged, [this, &f] { RecheckEdit(f); });
    }
  }
  LimitFieldEdits(kBasicFields);
  // The unit takes a balance code of at most kCreditCodeMax characters.
  const std::string creditLimit = StringWith(kStrTextLimit, {std::to_string(kCreditCodeMax)});
  // The tooltip names the field and its limit, both built from the string table.
  LimitTextEdit(kCreditCode, kCreditCodeMax,
                Utf8ToUtf16(StringWith(kStrFieldTip, {String(kStrCreditCodeLabel), creditLimit})));
  InitTexts();
}

// These are the ten buttons that start a job; the operator box and credit code edit stay usable
// during a transfer.
std::vector<QWidget*> BasicPage::CommandControls() const {
  return Controls({kLoadButton, kSaveButton, kFirmwareButton, kImeiButton, kSignalButton,
                   kReadClockButton, kWriteClockButton, kCreditButton, kVoltageButton,
                   kTemperatureButton});
}

void BasicPage::InitTexts() {
  FillFieldItems(kBasicFields, *this);
  // Chooses item 0 in both mode boxes, along with the texts and numbers.
  SetBasicDefaults(*this);
  // The operator list is rebuilt from kOperators, so calling InitTexts again does not duplicate
  // its items.
  ClearItems(kOperatorCombo);
  for (const OperatorItem& op : kOperators) AddItem(kOperatorCombo, StringU16(op.nameId));
  Select(kOperatorCombo, kDefaultOperator);
  // The credit code starts as the default operator's code, matching the chosen item.
  SetText(kCreditCode, OperatorCode(kDefaultOperator));
}

// MarkProblems sets each field's mark from `problems`, and the loop then attaches each refusal's
// message to its control.
std::vector<FieldProblem> BasicPage::GatherMarked() {
  std::vector<FieldProblem> problems = GatherBasicBlock(*this, block_);
  MarkProblems(kBasicFields, problems, *this);
  for (const FieldProblem& p : problems) SetInvalid(p.controlId, true, Utf8ToUtf16(p.message));
  return problems;
}

void BasicPage::TellProblems(const std::vector<FieldProblem>& problems) {
  ShowMessageBox(this, Utf8ToUtf16(std::string(String(kStrBasicRefused)) + ProblemsText(problems)));
}

// An edit that was never marked is not validated while typing, so the user is not flagged in the
// middle of typing.
void BasicPage::RecheckEdit(const BlockField& field) {
  if (!IsInvalid(field.controlId)) return;
  // Only this one field is validated, and its first problem's message replaces the earlier one.
  const std::vector<FieldProblem> problems =
      ValidateFields(std::span<const BlockField>(&field, 1), *this);
  if (problems.empty()) {
    SetInvalid(field.controlId, false);
  } else {
    SetInvalid(field.controlId, true, Utf8ToUtf16(problems.front().message));
  }
}

// The user-facing form of GatherMarked: one message box lists every refused value.
bool BasicPage::GatherBlock() {
  const std::vector<FieldProblem> problems = GatherMarked();
  if (problems.empty()) return true;
  TellProblems(problems);
  return false;
}

void BasicPage::SpreadBlock() {
  SpreadBasicBlock(block_, *this);
}

bool BasicPage::PackBlock(std::span<std::uint8_t, kBasicBlockSize> destination) {
  const std::vector<FieldProblem> problems = PackUntold(destination);
  if (problems.empty()) return true;
  TellProblems(problems);
  return false;
}

// This shares the gather-and-mark step with PackBlock but leaves telling the user to the caller.
std::vector<FieldProblem> BasicPage::PackUntold(
    std::span<std::uint8_t, kBasicBlockSize> destination) {
  std::vector<FieldProblem> problems = GatherMarked();
  // `destination` is written only when nothing was refused, so a refused pack leaves it as it was.
  if (problems.empty()) std::ranges::copy(block_.bytes, destination.begin());
  return problems;
}

// The whole block is replaced before it is shown, so no bytes from the previous block remain.
void BasicPage::UnpackBlock(std::span<const std::uint8_t, kBasicBlockSize> source) {
  std::copy(source.begin(), source.end(), block_.bytes.begin());
  SpreadBlock();
}

// ReadPageBlock calls the unpack lambda only for a read that came back whole, so a cut read leaves
// the page untouched.
void BasicPage::OnLoadData() {
  ReadPageBlock<kBasicBlock>(
      host_, [this](std::span<const std::uint8_t, kBasicBlockSize> read) { UnpackBlock(read); });
}

// PackUntold is used instead of PackBlock because WritePageBlock calls tellRefused itself;
// PackBlock would show a second box.
void BasicPage::OnSaveData() {
  WritePageBlock<kBasicBlock>(
      host_,
      [this](std::span<std::uint8_t, kBasicBlockSize> destination) {
        return PackUntold(destination);
      },
      [this](const std::vector<FieldProblem>& problems) { TellProblems(problems); });
}

// An answer that is not ok ends here, and the `shown` callbacks never see it.
bool BasicPage::Answered(const QueryAnswer& answer) {
  if (answer.ok()) return true;
  // No reply, or one without the bytes the value needs: nothing older is shown as new.
  host_.ShowStatusString(OutcomeStringId(answer.outcome, Direction::kRead));
  return false;
}

// `query` runs inside the job handed to host_.Run, and `shown` runs in the job's result callback
// once Answered accepts the answer.
bool BasicPage::Ask(std::function<QueryAnswer(LinkSession&, LinkJob&)> query,
                    std::function<void(const QueryAnswer&)> shown) {
  return host_.Run(
      [query = std::move(query)](LinkJob& link) {
        // With no port open nothing can answer.
        if (link.session() == nullptr) return QueryAnswer{};
        return query(*link.session(), link);
      },
      [this, shown = std::move(shown)](const QueryAnswer& answer) {
        if (Answered(answer)) shown(answer);
      });
}

namespace {
// Hands the relay's reports to the window's thread as they come, all but the closed socket:
// that one has always come after the query's own result.
class RelayToWindow final : public RelayObserver {
 public:
  RelayToWindow(LinkJob& link, PageHost& host) : link_(link), host_(host) {}
  void Log(std::u16string_view text) override {
    // The text is copied into the posted call because the view it came from may be gone when the
    // call runs.
    link_.Post([host = &host_, line = std::u16string(text)] { host->AppendRelayLog(line); });
  }
  void Status(int stringId) override {
    // The closed socket is only recorded here, and OnFirmware shows it after the firmware result.
    if (stringId == kStrSocketClosed) {
      socketClosed_ = true;
      return;
    }
    link_.Post([host = &host_, stringId] { host->ShowRelayStatus(stringId); });
  }
  bool socketClosed() const { return socketClosed_; }

 private:
  LinkJob& link_;
  PageHost& host_;
  bool socketClosed_ = false;
};

struct FirmwareReply {
  QueryAnswer answer;
  // The relay carried the query and has reported its socket closed.
  bool relayClosed = false;
};
}  // namespace

// The relay settings are read here, before the job starts, and captured by value, so the job does
// not read the page's controls.
void BasicPage::OnFirmware() {
  const RelaySettings relay = host_.CurrentRelaySettings();
  const bool started = host_.Run(
      [this, relay](LinkJob& link) {
        FirmwareReply reply;
        if (link.session() != nullptr) {
          reply.answer = QueryText(*link.session(), link.password(), cmd::kFirmware, link.stop());
        } else {
          // With no port open the question goes through the relay, which reports its own end.
          RelayToWindow observer(link, host_);
          reply.answer = QueryFirmwareThroughRelay(relay, observer, link.password(), link.stop(),
                                                   link.frameObserver());
          reply.relayClosed = observer.socketClosed();
        }
        // Only an ok answer is recorded with the link, so a failed query does not overwrite a
        // firmware text noted earlier.
        if (reply.answer.ok()) link.NoteFirmware(Utf16ToUtf8(reply.answer.text));
        return reply;
      },
      [this](const FirmwareReply& reply) {
        if (Answered(reply.answer)) {
          host_.ShowStatusString(kStrDataRead);
          SetText(kFirmwareEdit, reply.answer.text);
        }
        // This runs whether or not the answer was ok, so the relay's end is shown even after a
        // failed query.
        if (reply.relayClosed) host_.ShowRelayStatus(kStrSocketClosed);
      });
  if (started) host_.ShowStatusString(kStrTransferRunning);
}

void BasicPage::OnImei() {
  const bool started = Ask(
      [](LinkSession& s, LinkJob& link) {
        QueryAnswer answer = QueryText(s, link.password(), cmd::kImei, link.stop());
        // The IMEI is noted on the link only when the answer is ok.
        if (answer.ok()) link.NoteImei(Utf16ToUtf8(answer.imei));
        return answer;
      },
      [this](const QueryAnswer& answer) {
        host_.ShowStatusString(kStrDataRead);
        SetText(kImeiEdit, answer.text);
        // The IMEI also goes to the host, separately from this page's edit.
        host_.SetImeiText(answer.imei);
      });
  if (started) host_.ShowStatusString(kStrTransferRunning);
}

void BasicPage::OnSignal() {
  const bool started =
      Ask([](LinkSession& s,
             LinkJob& link) { return QueryText(s, link.password(), cmd::kSignal, link.stop()); },
          [this](const QueryAnswer& answer) {
            host_.ShowStatusString(kStrDataRead);
            SetText(kSignalEdit, answer.text);
          });
  if (started) host_.ShowStatusString(kStrTransferRunning);
}

void BasicPage::OnReadClock() {
  const bool started =
      Ask([](LinkSession& s, LinkJob& link) { return QueryClock(s, link.password(), link.stop()); },
          [this](const QueryAnswer& answer) {
            host_.ShowStatusString(kStrDataRead);
            SetText(kClockEdit, answer.text);
          });
  if (started) host_.ShowStatusString(kStrTransferRunning);
}

void BasicPage::OnWriteClock() {
  // The time is taken once, so the command and the text shown afterwards carry the same moment and
  // not the time of the reply.
  const std::tm now = LocalNow();
  const bool started =
      Ask([now](LinkSession& s,
                LinkJob& link) { return SetClock(s, link.password(), now, link.stop()); },
          [this, now](const QueryAnswer&) {
            host_.ShowStatusString(kStrDataWritten);
            // The time the unit now keeps, as reading it back would show it.
            const std::array<std::uint8_t, 6> sent = ClockPayload(now);
            // The first three payload bytes are reversed and the last three kept in order, which
            // is the order FormatClock shows a read clock in.
            const std::array<std::uint8_t, 6> shown = {sent[2], sent[1], sent[0],
                                                       sent[3], sent[4], sent[5]};
            SetText(kClockEdit, FormatClock(shown));
          });
  if (started) host_.ShowStatusString(kStrTransferRunning);
}

void BasicPage::OnOperatorChange() {
  // An operator with an empty code leaves whatever the user typed in the credit code edit.
  const std::u16string_view code = OperatorCode(SelectedIndex(kOperatorCombo));
  if (!code.empty()) SetText(kCreditCode, code);
}

void BasicPage::OnCredit() {
  // The code is cut here as well because SetText from OperatorCode does not go through the edit's
  // typing limit.
  const std::u16string code = GetText(kCreditCode).substr(0, kCreditCodeMax);
  const bool started =
      Ask([code](LinkSession& s,
                 LinkJob& link) { return QueryCredit(s, link.password(), code, link.stop()); },
          [this](const QueryAnswer& answer) { host_.ShowStatusText(answer.text); });
  // The code as the unit will get it, in place of "přenos ": the operator's answer may take
  // a while, and the user sees what was asked.
  if (started) host_.ShowStatusText(DecodeCp1250(EncodeCp1250(code)));
}

void BasicPage::OnVoltage() {
  const bool started = Ask(
      [](LinkSession& s, LinkJob& link) { return QueryVoltage(s, link.password(), link.stop()); },
      [this](const QueryAnswer& answer) {
        SetText(kVoltageEdit, answer.text);
        host_.ShowStatusString(kStrDataRead);
        // Then the reading in tenths of a volt, exactly as the unit sent it.
        host_.ShowStatusText(VoltageTenths(answer.text));
      });
  if (started) host_.ShowStatusString(kStrTransferRunning);
}

void BasicPage::OnTemperatures() {
  const bool started =
      Ask([](LinkSession& s,
             LinkJob& link) { return QueryTemperatures(s, link.password(), link.stop()); },
          [this](const QueryAnswer& answer) {
            SetText(kTemperature1Edit, answer.text);
            // One query brings both readings: the first in `text`, the second in `text2`.
            SetText(kTemperature2Edit, answer.text2);
            host_.ShowStatusString(kStrDataRead);
          });
  if (started) host_.ShowStatusString(kStrTransferRunning);
}

}  // namespace telvora
