// A relay transport with the window's part played by an observer that records: the log grows
// as the window's log view grows, and status ids are kept in order and logged as lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/commands.h"
#include "link/session.h"
#include "relay/relay_transport.h"
#include "resources/strings.h"
#include "text/codepage.h"

namespace telvora::test {

class RecordingObserver final : public RelayObserver {
 public:
  void Log(std::u16string_view text) override { log.append(text); }
  void Status(int stringId) override {
    posted.push_back(stringId);
    log.append(StringU16(stringId));
    log.push_back(u'\n');
  }
  std::u16string log;
  std::vector<int> posted;
};

class RelayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.server = u"127.0.0.1";
    settings_.user = u"Telvora";
  }

  static PasswordBytes Password() { return PasswordFromText(u"5807"); }

  // A fresh session over a fresh relay transport with the current settings; transport()
  // reaches the transport behind it.
  LinkSession& Session() {
    auto transport = std::make_unique<RelayTransport>(settings_, observer_);
    transport_ = transport.get();
    session_ = std::make_unique<LinkSession>(std::move(transport));
    return *session_;
  }
  RelayTransport& transport() { return *transport_; }

  static Request FirmwareRequest() {
    Request r;
    r.command = cmd::kFirmware;
    r.type = kTypeRead;
    r.password = Password();
    return r;
  }
  // The firmware query as the link runs it, without the caller's closing status.
  Reply Firmware(std::stop_token stop = {}) { return Session().Query(FirmwareRequest(), stop); }

  BlockResult Read(std::uint32_t address, std::uint32_t length, std::uint32_t chunk,
                   std::stop_token stop = {}) {
    BlockSpec spec;
    spec.address = address;
    spec.length = length;
    spec.readChunk = chunk;
    return Session().ReadBlock(spec, Password(), {}, stop);
  }
  BlockResult Write(std::uint32_t address, std::span<const std::uint8_t> bytes,
                    std::uint32_t chunk) {
    BlockSpec spec;
    spec.address = address;
    spec.writeChunk = chunk;
    return Session().WriteBlock(spec, bytes, Password());
  }

  std::string Log() const { return Utf16ToUtf8(observer_.log); }
  void ClearLog() {
    observer_.log.clear();
    observer_.posted.clear();
  }
  const std::vector<int>& Posted() const { return observer_.posted; }

  RelaySettings settings_;
  RecordingObserver observer_;
  std::unique_ptr<LinkSession> session_;
  RelayTransport* transport_ = nullptr;
};

// The log lines that open every connection: the start of the socket library, told only where
// the system has one to start (Windows Sockets), and the socket.
inline std::string SocketLines() {
  return std::string(SocketLibrary::NeedsStart() ? "Inicializace WinSock\n" : "") +
         "Socket vytvořen\n";
}

// The log lines of one connection that succeeds.
inline std::string ConnectedLines() {
  return SocketLines() + "Hostname nalezen\nPřipojeno k serveru\n";
}

// The log of one request and its reply `reply` whose leading number is `value`.
inline std::string ExchangeLines(const std::string& request, const std::string& reply,
                                 const std::string& value, const std::string& hex) {
  return ConnectedLines() + request + "odeslana data\n" + reply + "\nodezva: " + value + "\n" +
         hex + "\n";
}

}  // namespace telvora::test
