// The internet page.
#include "window/pages/internet_page.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>

#include "dialogs/control_ids.h"
#include "dialogs/templates.h"
#include "link/commands.h"
#include "resources/strings.h"
#include "window/pages/block_recipe.h"

namespace telvora {

namespace {
using namespace internet_page;  // the controls of this page
}  // namespace

InternetPage::InternetPage(PageHost& host, QWidget* parent)
    : TemplateForm(*FindTemplate(kInternetPageTemplate), parent), host_(host) {
  SetHandler(kImeiButton, Notification::kClicked, [this] { OnImeiToUser(); });
  SetHandler(kLoadButton, Notification::kClicked, [this] { OnLoadData(); });
  SetHandler(kSaveButton, Notification::kClicked, [this] { OnSaveData(); });
  SetHandler(kClearLogButton, Notification::kClicked, [this] { ClearLog(); });
  LimitFieldEdits(kInternetFields);
  AddRelayPortBox();
  // The template gives the edits their default texts; the block starts from them.
  ClearLog();
  GatherInternetBlock(*this, block_);
}

void InternetPage::OnImeiToUser() {
  SetText(kUserIdEdit, host_.ImeiText());
}

void InternetPage::OnLoadData() {
  ReadPageBlock<kInternetBlock>(
      host_, [this](std::span<const std::uint8_t, kInternetBlockSize> read) { UnpackBlock(read); });
}

void InternetPage::OnSaveData() {
  // The server and user are texts cut to their fields: nothing here is refused.
  WritePageBlock<kInternetBlock>(
      host_,
      [this](std::span<std::uint8_t, kInternetBlockSize> destination) { PackBlock(destination); });
}

std::vector<QWidget*> InternetPage::CommandControls() const {
  return Controls({kLoadButton, kSaveButton});
}

void InternetPage::AddRelayPortBox() {
  // Where the window reaches the server, below the user id: the unit's block has no room for
  // it, as the unit always calls the server on its standard port.
  const QRect user = Control(kUserIdEdit)->geometry();
  auto* caption = new QLabel(ToQString(StringU16(kStrCaptionRelayPort)), this);
  caption->setFont(font());
  relayPort_ = new QSpinBox(this);
  relayPort_->setObjectName(QStringLiteral("relayPort"));
  relayPort_->setFont(font());
  relayPort_->setRange(1, 65535);
  relayPort_->setValue(RelaySettings{}.port);
  relayPort_->setAccessibleName(caption->text());
  caption->setBuddy(relayPort_);
  const int gap = user.height() / 2;
  caption->setGeometry(user.left(), user.bottom() + gap, user.width(),
                       caption->sizeHint().height());
  const int width = std::max(relayPort_->sizeHint().width(), user.width() / 4);
  relayPort_->setGeometry(user.left(), caption->geometry().bottom() + 2, width, user.height());
}

void InternetPage::SetRelayPort(std::uint16_t port) {
  relayPort_->setValue(port);
}

RelaySettings InternetPage::Settings() const {
  return RelaySettings{GetText(kServerNameEdit), GetText(kUserIdEdit),
                       static_cast<std::uint16_t>(relayPort_->value())};
}

void InternetPage::AppendLog(std::u16string_view text) {
  log_ += text;
  SetText(kLogView, log_);
  // The newest line is the one the user wants to see.
  if (auto* view = qobject_cast<QPlainTextEdit*>(Control(kLogView))) {
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  }
}

void InternetPage::ClearLog() {
  log_.clear();
  SetText(kLogView, u"");
}

void InternetPage::PackBlock(std::span<std::uint8_t, kInternetBlockSize> destination) {
  GatherInternetBlock(*this, block_);
  std::copy(block_.bytes.begin(), block_.bytes.end(), destination.begin());
}

void InternetPage::UnpackBlock(std::span<const std::uint8_t, kInternetBlockSize> source) {
  std::copy(source.begin(), source.end(), block_.bytes.begin());
  SpreadInternetBlock(block_, *this);
}

}  // namespace telvora
