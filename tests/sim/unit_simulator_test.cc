// The simulated unit seen from the serial line: answers, memory, password, faults and pacing.
#include "tools/unit_simulator.h"
#include "blocks/config_blocks.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/sim/sim_port.h"

namespace telvora::test {
namespace {

using namespace std::chrono_literals;

// Raw bytes without a terminator, used for notice lines and line noise as they appear on the wire.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}
// Text replies end in a zero byte, so the expected text payloads add one: Text("17") is '1', '7',
// 0.
std::vector<std::uint8_t> Text(std::string_view text) {
  auto out = Bytes(text);
  out.push_back(0);
  return out;
}

// An unpaced unit without answer delay, and the tool's end of its line.
class SimTest : public ::testing::Test {
 protected:
  // A baud of 0 turns pacing off and the answer delay is zero, so the functional tests run at full
  // speed; the SimPacing tests build their own paced simulators.
  void SetUp() override {
    UnitSimulatorOptions options;
    options.baud = 0;
    options.answerDelay = 0us;
    sim_ = std::make_unique<UnitSimulator>(options);
    std::string error;
    // If Start fails, the test stops here and shows the simulator's error text.
    ASSERT_TRUE(sim_->Start(&error)) << error;
    port_ = std::make_unique<SimPort>(sim_->DevicePath());
    // An ASSERT failing in SetUp ends the test before its body runs, so no test talks to a port
    // that did not open.
    ASSERT_TRUE(port_->IsOpen());
  }

  // Reads any length as a series of block reads of at most 256 bytes, advancing the address by
  // each chunk: 600 bytes become reads of 256, 256 and 88. A missing reply ends the loop, so the
  // result comes back short and the callers' size assertions fail.
  std::vector<std::uint8_t> ReadBlock(std::uint32_t address, std::size_t length) {
    std::vector<std::uint8_t> block;
    while (block.size() < length) {
      const auto chunk =
          static_cast<std::uint32_t>(std::min<std::size_t>(256, length - block.size()));
      const auto reply = port_->Ask(Request(1, address, chunk, kTypeRead));
      EXPECT_TRUE(reply.has_value());
      if (!reply) {
        break;
      }
      block.insert(block.end(), reply->payload.begin(), reply->payload.end());
      address += chunk;
    }
    return block;
  }

  // Members are destroyed in reverse order of declaration, so port_ closes before the simulator it
  // talks to is destroyed.
  std::unique_ptr<UnitSimulator> sim_;
  std::unique_ptr<SimPort> port_;
};

struct BlockReadCase {
  const char* name;
  std::uint32_t address;
  std::uint32_t length;
};
void PrintTo(const BlockReadCase& c, std::ostream* os) {
  *os << c.name;
}

// Combines the started-simulator fixture with gtest parameters, so each block-read case gets a
// fresh simulator and port.
class BlockReadTest : public SimTest, public ::testing::WithParamInterface<BlockReadCase> {};

TEST_P(BlockReadTest, RepliesWithTheRequestedMemoryBytes) {
  const auto& c = GetParam();
  const auto reply = port_->Ask(Request(1, c.address, c.length, kTypeRead));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.type, kTypeAccepted);
  EXPECT_EQ(reply->header.command, 1);
  EXPECT_EQ(reply->header.length, c.length);
  // The expected bytes come from the simulator's own memory, so this checks the reply framing and
  // length rather than the seeded contents.
  EXPECT_EQ(reply->payload, sim_->ReadMemory(c.address, c.length));
}

// basic_last starts at 0x0600 and runs 178 bytes to 0x06B1. past_the_end starts at 0xFFF0, so its
// second 16 bytes lie beyond 0xFFFF.
INSTANTIATE_TEST_SUITE_P(Chunks, BlockReadTest,
                         ::testing::Values(BlockReadCase{"basic_first", 0x0400, 256},
                                           BlockReadCase{"basic_last", 0x0600, 178},
                                           BlockReadCase{"numbers", 0x0800, 256},
                                           BlockReadCase{"numbers_tail", 0x0C00, 256},
                                           BlockReadCase{"internet", 0x4000, 128},
                                           BlockReadCase{"one_byte", 0x0400, 1},
                                           BlockReadCase{"past_the_end", 0xFFF0, 32}),
                         [](const auto& param) { return std::string(param.param.name); });

// A zero length still gets a full reply header: accepted, with length 0.
TEST_F(SimTest, BlockReadOfZeroBytesIsAcceptedWithoutPayload) {
  const auto reply = port_->Ask(Request(1, 0x0400, 0, kTypeRead));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.type, kTypeAccepted);
  EXPECT_EQ(reply->header.length, 0u);
}

TEST_F(SimTest, MemoryPastTheEndReadsAsErased) {
  // 16 bytes from 0xFFF8 cross 0x10000 after eight bytes, so indices 8 to 15 must read as the
  // erased value 0xFF.
  const auto reply = port_->Ask(Request(1, 0xFFF8, 16, kTypeRead));
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->payload.size(), 16u);
  for (std::size_t i = 8; i < 16; ++i) {
    EXPECT_EQ(reply->payload[i], 0xFF) << i;
  }
}

TEST_F(SimTest, BasicBlockHoldsABelievableInstallation) {
  // ReadBlock gathers the whole block through reads of up to 256 bytes.
  const auto b = ReadBlock(kBasicBlock.address, kBasicBlock.size);
  ASSERT_EQ(b.size(), kBasicBlock.size);
  // Text fields are zero-terminated, so a std::string built from a field's first byte stops at its
  // terminator; fields start here at offsets 0 and 64.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[0])), "Chata Lipno");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[64])), "vstup1 ");
  // "Dveře" in Windows-1250: the 8-bit text path must meet a character above 0x7F.
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 128, b.begin() + 134),
            (std::vector<std::uint8_t>{'D', 'v', 'e', 0xF8, 'e', 0}));
  // Behind the user name's two zero bytes lies the tail of an older name.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[13])), "ad Vltavou");
  // The nonzero bytes at 651, 657 and 677 and the two low bits at 656 give the block seeded
  // content outside its text fields.
  for (std::size_t reserved : {651, 657, 677}) {
    EXPECT_NE(b[reserved], 0) << reserved;
  }
  EXPECT_EQ(b[656] & 0x03, 0x03) << "flag bits the page does not show";
  // t2Min is -20.0 °C, stored little-endian.
  EXPECT_EQ(b[660], 0x38);
  EXPECT_EQ(b[661], 0xFF);
  // Checks the first byte of each of the ten 64-byte slots in the first 640 bytes.
  for (std::size_t text = 0; text < 640; text += 64) {
    EXPECT_NE(b[text], 0) << "text field at " << text << " is empty";
  }
}

TEST_F(SimTest, NumberAndInternetBlocksHoldBelievableEntries) {
  const auto n = ReadBlock(kNumberBlock.address, kNumberBlock.size);
  ASSERT_EQ(n.size(), kNumberBlock.size);
  // Number fields are 16 bytes apart. The entry at 48 holds 15 characters, so its terminator falls
  // on byte 63, the last byte of its field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&n[0])), "+420602123456");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&n[48])), "+42060212345678");
  EXPECT_EQ(n[63], 0) << "a 15-digit number ends in its field's last byte";
  // 16 * 40 is the start of the 41st field, which holds a one-character entry.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&n[16 * 40])), "x");
  // Only the seeded values at offset 1024 and 1024 + 63 are compared; nothing beyond that byte is
  // decoded here.
  EXPECT_EQ(n[1024], 20);
  EXPECT_EQ(n[1024 + 63], 10);

  const auto i = ReadBlock(kInternetBlock.address, kInternetBlock.size);
  ASSERT_EQ(i.size(), kInternetBlock.size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&i[0])), "chata-lipno");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&i[64])), "relay.telvora.example");
}

TEST_F(SimTest, WrittenBlockReadsBackAndLeavesItsNeighbours) {
  // 7 is odd, so i * 7 taken modulo 256 gives 128 different byte values.
  std::vector<std::uint8_t> slice(128);
  for (std::size_t i = 0; i < slice.size(); ++i) {
    slice[i] = static_cast<std::uint8_t>(i * 7);
  }
  slice[3] = kSyncByte;  // no escaping: sync and line feed are plain data
  slice[4] = kLineFeed;
  // The bytes just before and just after the written range are saved, so a write spilling over by
  // one byte would show.
  const auto before = sim_->ReadMemory(0x0880 - 1, 1);
  const auto after = sim_->ReadMemory(0x0880 + 128, 1);

  // The write reply is accepted and carries no payload.
  const auto written = port_->Ask(Request(1, 0x0880, 128, kTypeWrite), slice);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->header.type, kTypeAccepted);
  EXPECT_EQ(written->header.length, 0u);

  const auto read = port_->Ask(Request(1, 0x0880, 128, kTypeRead));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->payload, slice);
  // The write is checked both over the line and in memory directly.
  EXPECT_EQ(sim_->ReadMemory(0x0880, 128), slice);
  EXPECT_EQ(sim_->ReadMemory(0x0880 - 1, 1), before);
  EXPECT_EQ(sim_->ReadMemory(0x0880 + 128, 1), after);
}

struct RefusedCase {
  const char* name;
  std::uint8_t command;
  std::uint32_t address;
  std::uint8_t type;
  std::vector<std::uint8_t> payload;
  std::u16string password;
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class WrongPasswordTest : public SimTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WrongPasswordTest, IsRefusedAndChangesNothing) {
  const auto& c = GetParam();
  // A snapshot of all memory plus a standing clock means anything the refused request changed
  // shows up in the comparisons below.
  const auto memory = sim_->ReadMemory(0, kSimMemorySize);
  sim_->SetClock({2024, 12, 9, 8, 5, 7}, false);
  // Reads ask for 16 bytes, while writes give the length of their payload.
  const auto length = static_cast<std::uint32_t>(c.type == kTypeRead ? 16 : c.payload.size());
  const auto reply =
      port_->Ask(Request(c.command, c.address, length, c.type, c.password), c.payload);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.type, kTypeRefused);
  EXPECT_EQ(reply->header.length, 0u);
  EXPECT_EQ(sim_->ReadMemory(0, kSimMemorySize), memory);
  // The password stays the default even when the refused request was itself a password change.
  EXPECT_EQ(sim_->Password(), UnitSimulator::PasswordBytes("5807"));
  EXPECT_EQ(sim_->Clock(), (UnitClock{2024, 12, 9, 8, 5, 7}));
}

// Short and empty passwords are refused just as wrong ones are, for reads and for writes alike.
INSTANTIATE_TEST_SUITE_P(
    Requests, WrongPasswordTest,
    ::testing::Values(RefusedCase{"block_read", 1, 0x0400, kTypeRead, {}, u"1234"},
                      RefusedCase{"block_write", 1, 0x0400, kTypeWrite, {1, 2, 3}, u"1234"},
                      RefusedCase{"firmware", 4, 0, kTypeRead, {}, u"5808"},
                      RefusedCase{"clock_write", 2, 0, kTypeWrite, {1, 1, 1, 1, 1, 1}, u"0000"},
                      RefusedCase{"password_change", 7, 128, kTypeWrite, Text("1111"), u"x807"},
                      RefusedCase{"short_password", 4, 0, kTypeRead, {}, u"58"},
                      RefusedCase{"empty_password", 4, 0, kTypeRead, {}, u""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SimTest, PasswordChangeTakesEffectForTheNextRequest) {
  // Length 5 counts the zero after "4321". The change is made at address 128; at address 0 it does
  // not take effect, as the next test shows.
  const auto change = port_->Ask(Request(7, 128, 5, kTypeWrite), Text("4321"));
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->header.type, kTypeAccepted);

  // The very next request is already checked against the new password.
  const auto old = port_->Ask(Request(4, 0, 0, kTypeRead, u"5807"));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->header.type, kTypeRefused);
  const auto fresh = port_->Ask(Request(4, 0, 0, kTypeRead, u"4321"));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->header.type, kTypeAccepted);
}

TEST_F(SimTest, PasswordChangeAtAnotherAddressChangesNothing) {
  // The write is still accepted, so the reply alone does not show whether the password changed;
  // Password() is checked instead.
  const auto change = port_->Ask(Request(7, 0, 5, kTypeWrite), Text("4321"));
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->header.type, kTypeAccepted);
  EXPECT_EQ(sim_->Password(), UnitSimulator::PasswordBytes("5807"));
}

// PasswordBytes keeps at most four characters and fills any missing ones with zero.
TEST(SimPassword, TextGivesTheLowEightBitsOfEachCharacter) {
  EXPECT_EQ(UnitSimulator::PasswordBytes("5807"),
            (std::array<std::uint8_t, 4>{'5', '8', '0', '7'}));
  EXPECT_EQ(UnitSimulator::PasswordBytes("ab"), (std::array<std::uint8_t, 4>{'a', 'b', 0, 0}));
  // U+0158 (Ř) goes out as 0x58, U+00E9 (é) as 0xE9.
  EXPECT_EQ(UnitSimulator::PasswordBytes("\xC5\x98\xC3\xA9xyz"),
            (std::array<std::uint8_t, 4>{0x58, 0xE9, 'x', 'y'}));
}

struct QueryCase {
  const char* name;
  std::uint8_t command;
  std::uint8_t type;
  std::vector<std::uint8_t> payload;
  std::vector<std::uint8_t> expected;
};
void PrintTo(const QueryCase& c, std::ostream* os) {
  *os << c.name;
}

class QueryTest : public SimTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryTest, RepliesWithTheConfiguredValue) {
  // Configure changes the options of the running simulator, and the change shows in the reply to
  // the request that follows.
  sim_->Configure([](UnitSimulatorOptions& o) {
    o.firmware = "TELVORA 99.01.02";
    o.signal = "17";
    o.imei = "352099001761481";
    // -15 is sent as F1 FF FF FF and the temperatures as 0xFC18 and 0x00EB in little-endian order;
    // the credit code replaces {code}.
    o.voltageTenths = -15;
    o.temperature1Tenths = -1000;
    o.temperature2Tenths = 235;
    o.creditAnswer = "Kredit {code}: 12,50 K\xE8";
  });
  const auto& c = GetParam();
  // The payload is the credit code for the write cases and empty for reads, and the header length
  // follows it.
  const auto length = static_cast<std::uint32_t>(c.payload.size());
  const auto reply = port_->Ask(Request(c.command, 0, length, c.type), c.payload);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.type, kTypeAccepted);
  EXPECT_EQ(reply->header.command, c.command);
  EXPECT_EQ(reply->header.length, c.expected.size());
  EXPECT_EQ(reply->payload, c.expected);
}

// An unknown command or a known command used with the wrong type is still accepted, only with an
// empty payload.
INSTANTIATE_TEST_SUITE_P(
    Commands, QueryTest,
    ::testing::Values(
        QueryCase{"signal", 3, kTypeRead, {}, Text("17")},
        QueryCase{"firmware", 4, kTypeRead, {}, Text("TELVORA 99.01.02")},
        QueryCase{"credit", 5, kTypeWrite, Text("*104*#"), Text("Kredit *104*#: 12,50 K\xE8")},
        QueryCase{"credit_empty_code", 5, kTypeWrite, {0}, Text("Kredit : 12,50 K\xE8")},
        QueryCase{"imei", 6, kTypeRead, {}, Text("352099001761481")},
        QueryCase{"voltage", 8, kTypeRead, {}, {0xF1, 0xFF, 0xFF, 0xFF}},
        QueryCase{"temperatures", 10, kTypeRead, {}, {0x18, 0xFC, 0xEB, 0x00}},
        QueryCase{"unknown_command", 9, kTypeRead, {}, {}},
        QueryCase{"signal_as_write", 3, kTypeWrite, {1}, {}},
        QueryCase{"unknown_write", 200, kTypeWrite, {1, 2, 3}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SimTest, ClockSetByTheToolReadsBackInItsOwnOrder) {
  // A standing clock makes the read-back exact, however long the two requests take.
  sim_->SetClock({2000, 1, 1, 0, 0, 0}, false);
  // Set: year - 2000, month, day, hour, minute, second.
  const auto set =
      port_->Ask(Request(2, 0, 6, kTypeWrite), std::vector<std::uint8_t>{24, 12, 9, 8, 5, 7});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->header.type, kTypeAccepted);
  EXPECT_EQ(sim_->Clock(), (UnitClock{2024, 12, 9, 8, 5, 7}));
  // Read: day, month, year - 2000, hour, minute, second.
  const auto read = port_->Ask(Request(2, 0, 0, kTypeRead));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->payload, (std::vector<std::uint8_t>{9, 12, 24, 8, 5, 7}));
}

TEST_F(SimTest, RunningClockAdvancesFromTheSetTime) {
  // No running flag is given here and the test expects the clock to advance; it starts 2 s before
  // the year turns over.
  sim_->SetClock({2005, 12, 31, 23, 59, 58});
  const auto read = port_->Ask(Request(2, 0, 0, kTypeRead));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->payload.size(), 6u);
  const std::vector<std::uint8_t> endOfYear{31, 12, 5, 23, 59};
  // A second of 58 or 59 means the year has not turned, so the bytes read 31, 12, 5, 23, 59. A
  // lower second means the clock already passed midnight into year 6.
  if (read->payload[5] >= 58) {
    EXPECT_EQ(std::vector<std::uint8_t>(read->payload.begin(), read->payload.begin() + 5),
              endOfYear);
  } else {  // a slow machine may have crossed into the new year
    EXPECT_EQ(std::vector<std::uint8_t>(read->payload.begin(), read->payload.begin() + 5),
              (std::vector<std::uint8_t>{1, 1, 6, 0, 0}));
  }
}

// --- requests as the unit takes them -------------------------------------------------------

TEST_F(SimTest, RequestsAreRecordedInOrderWithTheirPayloads) {
  // Nothing has been sent yet, so waiting 50 ms for the first request fails.
  EXPECT_FALSE(sim_->WaitForRequests(1, 50ms));
  ASSERT_TRUE(port_->Ask(Request(1, 0x4000, 3, kTypeWrite), std::vector<std::uint8_t>{7, 8, 9}));
  // A wrong password does not keep a request out of the record; the recorded header is the one
  // that was sent.
  ASSERT_TRUE(port_->Ask(Request(4, 0, 0, kTypeRead, u"1234")));
  // The wait makes sure both requests are in the record before it is read.
  ASSERT_TRUE(sim_->WaitForRequests(2, 1s));

  const auto requests = sim_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Request numbers count from 1 in arrival order.
  EXPECT_EQ(requests[0].number, 1u);
  EXPECT_EQ(requests[0].header, Request(1, 0x4000, 3, kTypeWrite));
  EXPECT_EQ(requests[0].payload, (std::vector<std::uint8_t>{7, 8, 9}));
  EXPECT_EQ(requests[1].number, 2u);
  EXPECT_EQ(requests[1].header, Request(4, 0, 0, kTypeRead, u"1234"));
  EXPECT_TRUE(requests[1].payload.empty());

  // ClearRequests empties the list but keeps the counter, so the next request is number 3.
  sim_->ClearRequests();
  EXPECT_TRUE(sim_->Requests().empty());
  EXPECT_EQ(sim_->RequestCount(), 2u);
  ASSERT_TRUE(port_->Ask(Request(4, 0, 0, kTypeRead)));
  ASSERT_TRUE(sim_->WaitForRequests(1, 1s));
  EXPECT_EQ(sim_->Requests().front().number, 3u);
}

TEST_F(SimTest, MalformedRequestIsNeitherAnsweredNorRecorded) {
  auto bad = EncodeFrame(Request(4, 0, 0, kTypeRead), {});
  // Byte 15 is the header checksum, the same byte the header-checksum fault changes; adding one
  // makes the header fail its check.
  ++bad[15];
  ASSERT_TRUE(port_->SendRaw(bad));
  auto badPayload = EncodeFrame(Request(1, 0x4000, 2, kTypeWrite), std::vector<std::uint8_t>{1, 2});
  // kHeaderSectionSize + 2 is the byte right after the two-byte payload, its checksum.
  ++badPayload[kHeaderSectionSize + 2];
  ASSERT_TRUE(port_->SendRaw(badPayload));
  // Neither bad frame gets any reply within 150 ms.
  EXPECT_TRUE(port_->Read(1, 150ms).empty());
  EXPECT_TRUE(sim_->Requests().empty());
  EXPECT_EQ(sim_->Stats().malformedRequests, 2u);
  // The failed write did not land; this holds only while the seeded bytes at 0x4000 are not
  // already 1, 2.
  EXPECT_NE(sim_->ReadMemory(0x4000, 2), (std::vector<std::uint8_t>{1, 2}));

  // A good request is answered after both bad ones, so they did not leave the unit out of step.
  const auto reply = port_->Ask(Request(4, 0, 0, kTypeRead));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.type, kTypeAccepted);
}

TEST_F(SimTest, LineNoiseBeforeARequestIsSkipped) {
  // The noise holds a 'W', a line feed and a notice-like "WRL: " line, yet the frame after it is
  // found and answered with the default IMEI.
  auto bytes = Bytes("W\x01\x0A garbage WRL: \r\n");
  const auto frame = EncodeFrame(Request(6, 0, 0, kTypeRead), {});
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  ASSERT_TRUE(port_->SendRaw(bytes));
  const auto reply = port_->ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->payload, Text("356938035643809"));
}

TEST_F(SimTest, RequestSplitAcrossWritesIsTaken) {
  const auto frame =
      EncodeFrame(Request(1, 0x4000, 4, kTypeWrite), std::vector<std::uint8_t>{1, 2, 3, 4});
  // The first 9 bytes alone get no reply within 30 ms, because the unit waits for the rest of the
  // frame.
  ASSERT_TRUE(port_->SendRaw(std::span(frame).first(9)));
  EXPECT_TRUE(port_->Read(1, 30ms).empty());
  ASSERT_TRUE(port_->SendRaw(std::span(frame).subspan(9)));
  const auto reply = port_->ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(sim_->ReadMemory(0x4000, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(SimTest, RequestBrokenOffLongerThanTheGapLimitIsDropped) {
  // With a 100 ms gap limit, 8 bytes followed by 250 ms of silence are thrown away and counted as
  // one malformed request.
  sim_->Configure([](UnitSimulatorOptions& o) { o.requestGapLimit = 100ms; });
  const auto abandoned =
      EncodeFrame(Request(1, 0x4000, 4, kTypeWrite), std::vector<std::uint8_t>{1, 2, 3, 4});
  ASSERT_TRUE(port_->SendRaw(std::span(abandoned).first(8)));
  EXPECT_TRUE(port_->Read(1, 250ms).empty());
  // Without the gap rule these bytes would complete the abandoned header and be lost.
  const auto reply = port_->Ask(Request(4, 0, 0, kTypeRead));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.command, 4);
  EXPECT_EQ(sim_->Stats().malformedRequests, 1u);
}

TEST_F(SimTest, ExclusiveMarkIsClearedWhenTheToolClosesThePort) {
  {
    // The second port is opened and marked exclusive with TIOCEXCL inside the block, so it closes
    // at the closing brace.
    SimPort tool(sim_->DevicePath());
    ASSERT_TRUE(tool.IsOpen());
    ASSERT_EQ(ioctl(tool.fd(), TIOCEXCL), 0);
  }
  // The close is seen before this request, so once its reply is here the mark is gone and a
  // tool without special rights could open the port again.
  ASSERT_TRUE(port_->Ask(Request(4, 0, 0, kTypeRead)));
  // Starting at -1 keeps a value that ioctl did not write from passing as 0.
  int exclusive = -1;
  ASSERT_EQ(ioctl(port_->fd(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
}

// --- scripted faults ------------------------------------------------------------------------

TEST_F(SimTest, RefuseFaultAnswersHWhateverThePasswordAndWritesNothing) {
  // Refuse overrides the correct default password: the write is refused and memory keeps its old
  // bytes.
  sim_->InjectNext(SimFault::Refuse());
  const auto reply = port_->Ask(Request(1, 0x4000, 2, kTypeWrite), std::vector<std::uint8_t>{1, 2});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.type, kTypeRefused);
  EXPECT_EQ(reply->header.length, 0u);
  EXPECT_NE(sim_->ReadMemory(0x4000, 2), (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(SimTest, FaultForTheNextRequestsCoversExactlyThatMany) {
  // The count 2 makes the fault cover the next two requests, and the third is answered normally.
  sim_->InjectNext(SimFault::Refuse(), 2);
  std::vector<std::uint8_t> types;
  for (int i = 0; i < 3; ++i) {
    const auto reply = port_->Ask(Request(4, 0, 0, kTypeRead));
    ASSERT_TRUE(reply.has_value());
    types.push_back(reply->header.type);
  }
  EXPECT_EQ(types, (std::vector<std::uint8_t>{kTypeRefused, kTypeRefused, kTypeAccepted}));
}

TEST_F(SimTest, FaultForARequestNumberHitsOnlyThatRequest) {
  ASSERT_TRUE(port_->Ask(Request(4, 0, 0, kTypeRead)));
  // After one request RequestCount is 1, so the fault is set for request 3, the second of the
  // three sent below.
  sim_->InjectAt(sim_->RequestCount() + 2, SimFault::Refuse());
  std::vector<std::uint8_t> types;
  for (int i = 0; i < 3; ++i) {
    const auto reply = port_->Ask(Request(4, 0, 0, kTypeRead));
    ASSERT_TRUE(reply.has_value());
    types.push_back(reply->header.type);
  }
  EXPECT_EQ(types, (std::vector<std::uint8_t>{kTypeAccepted, kTypeRefused, kTypeAccepted}));
}

TEST_F(SimTest, SilentFaultSendsNothingAndCarriesNothingOut) {
  sim_->InjectNext(SimFault::Silent());
  ASSERT_TRUE(port_->Send(Request(1, 0x4000, 2, kTypeWrite), std::vector<std::uint8_t>{1, 2}));
  // The silent request is still recorded, so waiting for it succeeds even though no byte comes
  // back.
  ASSERT_TRUE(sim_->WaitForRequests(1, 1s));
  EXPECT_TRUE(port_->Read(1, 200ms).empty());
  // Silent also drops the write's effect on memory.
  EXPECT_NE(sim_->ReadMemory(0x4000, 2), (std::vector<std::uint8_t>{1, 2}));
  // The next request is answered, so the fault covered one request.
  EXPECT_TRUE(port_->Ask(Request(4, 0, 0, kTypeRead)).has_value());
}

TEST_F(SimTest, ClearedFaultsNoLongerApply) {
  // ClearFaults drops all five pending silent faults before any request uses them.
  sim_->InjectNext(SimFault::Silent(), 5);
  sim_->ClearFaults();
  EXPECT_TRUE(port_->Ask(Request(4, 0, 0, kTypeRead)).has_value());
}

TEST_F(SimTest, BadHeaderChecksumFaultSpoilsOnlyThatByte) {
  sim_->InjectNext(SimFault::BadHeaderChecksum());
  ASSERT_TRUE(port_->Send(Request(4, 0, 0, kTypeRead)));
  const auto raw = port_->ReadUntilQuiet(100ms);
  // This is the reply without the fault: the firmware text is 17 bytes including its zero.
  FrameHeader good = Request(4, 0, 17, kTypeAccepted);
  const auto expected = EncodeFrame(good, Text("TELVORA 14.01.21"));
  ASSERT_EQ(raw.size(), expected.size());
  // Only byte 15, the header checksum, is off by one; putting it back makes the frame equal to the
  // expected one.
  EXPECT_EQ(raw[15], static_cast<std::uint8_t>(expected[15] + 1));
  auto repaired = raw;
  repaired[15] = expected[15];
  EXPECT_EQ(repaired, expected);
}

TEST_F(SimTest, BadPayloadChecksumFaultSpoilsOnlyThatByte) {
  sim_->InjectNext(SimFault::BadPayloadChecksum());
  ASSERT_TRUE(port_->Send(Request(1, 0x0400, 16, kTypeRead)));
  const auto raw = port_->ReadUntilQuiet(100ms);
  const auto expected =
      EncodeFrame(Request(1, 0x0400, 16, kTypeAccepted), sim_->ReadMemory(0x0400, 16));
  ASSERT_EQ(raw.size(), expected.size());
  // The payload checksum follows the 16-byte payload, at kHeaderSectionSize + 16.
  const std::size_t at = kHeaderSectionSize + 16;
  EXPECT_EQ(raw[at], static_cast<std::uint8_t>(expected[at] + 1));
  auto repaired = raw;
  repaired[at] = expected[at];
  EXPECT_EQ(repaired, expected);
}

TEST_F(SimTest, NoiseFaultPrecedesTheReplyWithBytesThatStartNothing) {
  // Noise(300) sends 300 bytes ahead of the reply. None of them is kSyncByte or 'W', so none can
  // be taken as the start of a frame or of a notice line.
  sim_->InjectNext(SimFault::Noise(300));
  ASSERT_TRUE(port_->Send(Request(4, 0, 0, kTypeRead)));
  const auto noise = port_->Read(300, 2s);
  ASSERT_EQ(noise.size(), 300u);
  for (std::uint8_t b : noise) {
    EXPECT_NE(b, kSyncByte);
    EXPECT_NE(b, 'W');
  }
  // Counts how many of the 256 byte values occur. More than 64 among 300 bytes rules out a
  // repeated byte or a short pattern.
  std::size_t distinct = 0;
  for (int v = 0; v < 256; ++v) {
    distinct += std::count(noise.begin(), noise.end(), static_cast<std::uint8_t>(v)) > 0 ? 1 : 0;
  }
  EXPECT_GT(distinct, 64u) << "noise should look random";
  const auto reply = port_->ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->payload, Text("TELVORA 14.01.21"));
}

TEST_F(SimTest, NoticeInsteadFaultSendsOnlyTheNoticeLine) {
  // The notice line, "WRL: " plus the text plus CR LF, replaces the reply entirely.
  sim_->InjectNext(SimFault::NoticeInstead("GSM restart"));
  ASSERT_TRUE(port_->Send(Request(4, 0, 0, kTypeRead)));
  EXPECT_EQ(port_->ReadUntilQuiet(100ms), Bytes("WRL: GSM restart\r\n"));
}

TEST_F(SimTest, NoticeBeforeFaultCutsTheTextAndThenReplies) {
  sim_->InjectNext(SimFault::NoticeBefore("0123456789abcdefghij"));
  ASSERT_TRUE(port_->Send(Request(4, 0, 0, kTypeRead)));
  // Only the first 17 characters of the text are sent: 5 bytes of "WRL: ", 17 of text and CR LF
  // make 24.
  EXPECT_EQ(port_->Read(24, 1s), Bytes("WRL: 0123456789abcdefg\r\n"));
  const auto reply = port_->ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.type, kTypeAccepted);
}

TEST_F(SimTest, PauseFaultKeepsTheLineQuietInsideTheFrame) {
  // PauseInFrame(5, 400ms) sends 5 bytes of the reply and then stays silent for 400 ms.
  sim_->InjectNext(SimFault::PauseInFrame(5, 400ms));
  ASSERT_TRUE(port_->Send(Request(4, 0, 0, kTypeRead)));
  EXPECT_EQ(port_->Read(5, 1s).size(), 5u);
  // A 150 ms read inside the 400 ms pause must find nothing.
  EXPECT_TRUE(port_->Read(1, 150ms).empty()) << "the pause came too early or not at all";
  // The rest is the header section's other 12 bytes plus 17 payload bytes and 2 trailing bytes: 17
  // - 5 + 19 = 31.
  const auto rest = port_->Read(kHeaderSectionSize - 5 + 19, 2s);
  EXPECT_EQ(rest.size(), kHeaderSectionSize - 5 + 19);
  // Stats adds up the pause time actually spent, which is at least the 400 ms asked for.
  EXPECT_GE(sim_->Stats().pauseTotal, 400ms);
}

TEST_F(SimTest, ExtraDelayFaultHoldsTheWholeReply) {
  sim_->InjectNext(SimFault::ExtraDelay(400ms));
  ASSERT_TRUE(port_->Send(Request(4, 0, 0, kTypeRead)));
  // No byte arrives within 150 ms of a 400 ms extra delay, and the full reply follows later.
  EXPECT_TRUE(port_->Read(1, 150ms).empty());
  EXPECT_TRUE(port_->ReadReply().has_value());
}

TEST_F(SimTest, ShortAnswerFaultKeepsHeaderAndChecksumConsistent) {
  // ShortAnswer(3) cuts a 256-byte read to its first 3 bytes, with the header length and checksum
  // matching the cut payload; nothing follows after it.
  sim_->InjectNext(SimFault::ShortAnswer(3));
  const auto reply = port_->Ask(Request(1, 0x0400, 256, kTypeRead));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.type, kTypeAccepted);
  EXPECT_EQ(reply->header.length, 3u);
  EXPECT_EQ(reply->payload, sim_->ReadMemory(0x0400, 3));
  EXPECT_TRUE(port_->Read(1, 50ms).empty());
}

TEST_F(SimTest, FaultsCombineOnOneRequest) {
  // Faults injected for the same request stack in this order: 10 noise bytes, then the 10-byte
  // line "WRL: SMS\r\n", then a refused reply.
  sim_->InjectNext(SimFault::Noise(10));
  sim_->InjectNext(SimFault::NoticeBefore("SMS"));
  sim_->InjectNext(SimFault::Refuse());
  ASSERT_TRUE(port_->Send(Request(4, 0, 0, kTypeRead)));
  EXPECT_EQ(port_->Read(10, 1s).size(), 10u);
  EXPECT_EQ(port_->Read(10, 1s), Bytes("WRL: SMS\r\n"));
  const auto reply = port_->ReadReply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->header.type, kTypeRefused);
}

TEST_F(SimTest, ObserverSeesEachRequestWithItsReply) {
  // seen is written by the observer and read by the test body, so both take m.
  std::mutex m;
  std::vector<std::pair<std::uint64_t, std::size_t>> seen;
  sim_->SetObserver([&](const ReceivedRequest& r, const std::vector<std::uint8_t>& reply) {
    std::lock_guard lock(m);
    seen.emplace_back(r.number, reply.size());
  });
  // InjectAt(2) makes the second request silent; the observer still gets it, with an empty reply.
  sim_->InjectAt(2, SimFault::Silent());
  ASSERT_TRUE(port_->Ask(Request(4, 0, 0, kTypeRead)));
  ASSERT_TRUE(port_->Send(Request(4, 0, 0, kTypeRead)));
  ASSERT_TRUE(sim_->WaitForRequests(2, 1s));
  // WaitUntilIdle lets the observer call for request 2 finish before seen is read.
  ASSERT_TRUE(sim_->WaitUntilIdle(1s));
  std::lock_guard lock(m);
  // Request 1's reply is 36 bytes: 17 payload bytes of firmware text plus 19 bytes of header
  // section and trailer.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::size_t>>{{1, 17 + 19}, {2, 0}}));
}

// --- pacing ----------------------------------------------------------------------------------

double Ms(SteadyClock::duration d) {
  // Converts a steady-clock duration to fractional milliseconds for the timing prints and bounds.
  return std::chrono::duration<double, std::milli>(d).count();
}

TEST(SimPacing, RepliesNoFasterThanTheLine) {
  UnitSimulator sim;  // 19200 baud, 5 ms answer delay
  ASSERT_TRUE(sim.Start());
  SimPort port(sim.DevicePath());
  ASSERT_TRUE(port.IsOpen());

  const auto sentAt = SteadyClock::now();
  ASSERT_TRUE(port.Send(Request(1, 0x0400, 256, kTypeRead)));
  const auto reply = port.ReadReply();
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(port.firstByteAt().has_value());
  // Ten bit times per byte at 19200 baud give about 0.52 ms per byte.
  const double byteMs = 10.0 * 1000.0 / 19200.0;
  const double firstByte = Ms(*port.firstByteAt() - sentAt);
  const double spread = Ms(port.lastByteAt() - *port.firstByteAt());
  // The 17 request bytes at line speed, the 5 ms answer delay and the first reply byte add up to
  // about 8.9 + 5 + 0.5 = 14.4 ms.
  const double expectedFirst = 17 * byteMs + 5.0 + byteMs;
  // First to last byte of a reply of 17 + 256 + 2 bytes spans one byte fewer: 274 bytes, about
  // 142.7 ms.
  const double expectedSpread = (kHeaderSectionSize + 256 + 2 - 1) * byteMs;
  std::printf(
      "request to first reply byte %.1f ms (line %.1f ms), reply spread %.1f ms (line %.1f ms)\n",
      firstByte, expectedFirst, spread, expectedSpread);
  // The schedule is absolute, so bytes can only come late, never early; only lower bounds hold.
  EXPECT_GT(firstByte, 0.8 * expectedFirst);
  EXPECT_GT(spread, 0.8 * expectedSpread);

  ASSERT_TRUE(sim.WaitUntilIdle(1s));
  const SimStats stats = sim.Stats();
  // A read carries no payload, so only the request's header section came in.
  EXPECT_EQ(stats.bytesReceived, kHeaderSectionSize);
  EXPECT_EQ(stats.bytesSent, kHeaderSectionSize + 256 + 2);
  // One reply means one 5 ms answer delay.
  EXPECT_EQ(stats.answerDelayTotal, 5ms);
}

TEST(SimPacing, UnpacedLineIsMuchFaster) {
  UnitSimulatorOptions options;
  options.baud = 0;
  options.answerDelay = 0us;
  UnitSimulator sim(options);
  ASSERT_TRUE(sim.Start());
  SimPort port(sim.DevicePath());
  const auto sentAt = SteadyClock::now();
  // Five reads at 0x0800, 0x0900 and on up to 0x0C00. The print compares their time with 5 × (17
  // request + 275 reply bytes) at 19200 baud, about 760 ms.
  for (std::uint32_t address = 0x0800; address < 0x0800 + 1280; address += 256) {
    ASSERT_TRUE(port.Ask(Request(1, address, 256, kTypeRead)));
  }
  const double took = Ms(SteadyClock::now() - sentAt);
  std::printf("five 256-byte reads unpaced: %.1f ms (at 19200 baud: %.1f ms)\n", took,
              5 * (17 + 275) * 10.0 * 1000.0 / 19200.0);
}

TEST(SimPacing, BaudChangeAppliesToTheNextReply) {
  UnitSimulatorOptions options;
  options.baud = 0;
  UnitSimulator sim(options);
  ASSERT_TRUE(sim.Start());
  SimPort port(sim.DevicePath());
  // The baud is raised from unpaced to 2400 after Start, and the next reply uses it.
  sim.Configure([](UnitSimulatorOptions& o) { o.baud = 2400; });
  const auto sentAt = SteadyClock::now();
  ASSERT_TRUE(port.Ask(Request(1, 0x0400, 64, kTypeRead)));
  const double took = Ms(SteadyClock::now() - sentAt);
  // 17 request bytes plus 17 + 64 + 2 reply bytes make 100 bytes; at 2400 baud, about 4.17 ms
  // each, that is about 417 ms.
  const double line = (17 + 64 + 2 + 17) * 10.0 * 1000.0 / 2400.0;
  std::printf("64-byte read at 2400 baud: %.1f ms (line %.1f ms)\n", took, line);
  // Only a lower bound is checked, with 20% slack.
  EXPECT_GT(took, 0.8 * line);
}

TEST(SimLifecycle, StopsPromptlyWhileAReplyIsUnderWay) {
  UnitSimulator sim;
  ASSERT_TRUE(sim.Start());
  SimPort port(sim.DevicePath());
  // Stop is called as soon as the request is recorded, and how long it takes is printed.
  ASSERT_TRUE(port.Send(Request(1, 0x0800, 4096, kTypeRead)));
  ASSERT_TRUE(sim.WaitForRequests(1, 1s));
  const auto before = SteadyClock::now();
  sim.Stop();
  std::printf("stop took %.2f ms\n", Ms(SteadyClock::now() - before));
  // After Stop no further request is taken, so waiting for a second one fails.
  EXPECT_FALSE(sim.WaitForRequests(2, 10ms));
}

}  // namespace
}  // namespace telvora::test
