// The internet page (template 134): the relay server and user, and the relay log.
#pragma once

#include <QSpinBox>
#include <QWidget>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "blocks/internet_block.h"
#include "window/forms/template_form.h"
#include "window/pages/page_host.h"

namespace telvora {

class InternetPage : public TemplateForm {
 public:
  InternetPage(PageHost& host, QWidget* parent = nullptr);

  std::vector<QWidget*> CommandControls() const;
  // The relay server and user as the page's edits show them, on the server's port.
  RelaySettings Settings() const;
  // The server's TCP port (80 unless set otherwise); not part of the unit's block.
  void SetRelayPort(std::uint16_t port);
  QSpinBox& relayPortBox() const { return *relayPort_; }
  // Appends to the relay log and shows the whole log in the view.
  void AppendLog(std::u16string_view text);
  void ClearLog();
  // The relay's progress, as lines ended by a line feed (request texts end with their own
  // "\r\n\r\n"); grows until the user clears it.
  const std::u16string& LogText() const { return log_; }

  // Gathers the two edits into the block and copies it out.
  void PackBlock(std::span<std::uint8_t, kInternetBlockSize> destination);
  // Copies a whole block in and shows it; the relay settings follow the edits.
  void UnpackBlock(std::span<const std::uint8_t, kInternetBlockSize> source);
  const InternetBlock& CurrentBlock() const { return block_; }

  // Handlers of the page's buttons.
  void OnImeiToUser();
  void OnLoadData();
  void OnSaveData();

 private:
  void AddRelayPortBox();

  PageHost& host_;
  InternetBlock block_{};
  QSpinBox* relayPort_ = nullptr;
  std::u16string log_;
};

}  // namespace telvora
