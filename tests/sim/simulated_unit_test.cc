// The unit alone, without its line: requests in, replies out, and what they leave behind.
#include "tools/simulated_unit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace telvora::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// 2024-12-09 08:05:07 on the PC's wall clock.
constexpr WallTime kNow{std::chrono::seconds{1'733'731'507}};

// Appends the zero terminator that the unit's text replies carry, so Text("23") is the three bytes
// '2', '3', 0.
Bytes Text(std::string_view text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// Builds the header with MakeRequest and then stamps the password into it. The default "5807" is
// the one the unit accepts until a password change; the cases sent with any other password are
// refused.
FrameHeader Request(std::uint8_t command, std::uint32_t address, std::uint32_t length,
                    std::uint8_t type, std::u16string_view password = u"5807") {
  FrameHeader h = MakeRequest(command, address, length, type);
  SetPasswordBytes(h, password);
  return h;
}

// A write request whose length is its payload's.
FrameHeader Write(std::uint8_t command, std::uint32_t address, const Bytes& payload,
                  std::u16string_view password = u"5807") {
  // The cast narrows the payload size to the header's 32-bit length field; the payloads here are a
  // few bytes long.
  return Request(command, address, static_cast<std::uint32_t>(payload.size()), kTypeWrite,
                 password);
}

// A unit with known bytes at 0x2000 and in its last two bytes, and its clock standing still.
SimulatedUnit TestUnit() {
  SimulatedUnit unit;
  unit.WriteMemory(0x2000, Bytes{0x11, 0xAA, 0x0A, 0x44});
  // These bytes at 0xFFFE let a read that runs past 0xFFFF show the two seeded bytes followed by
  // the 0xFF fill.
  unit.WriteMemory(0xFFFE, Bytes{0x55, 0x66});
  // Setting the clock standing (false) at kNow makes clock reads give these six values however
  // much wall time is passed to Answer.
  unit.SetClock({2024, 12, 9, 8, 5, 7}, false, kNow);
  return unit;
}

// One request with the reply expected for it. Type and answer are the only parts of the reply that
// differ from the echoed request header.
struct ReplyCase {
  const char* name;
  FrameHeader request;
  Bytes payload;
  std::uint8_t type;  // of the reply
  Bytes answer;       // the reply's payload
};
// Lets gtest print a case by its name instead of dumping the header and byte vectors in failure
// messages.
void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class UnitReplyTest : public ::testing::TestWithParam<ReplyCase> {};

// Every reply repeats the request's password, command and address, and its length is its
// payload's.
TEST_P(UnitReplyTest, AnswersTheRequestByteForByte) {
  const ReplyCase& c = GetParam();
  // Each case gets a fresh unit, so writes in one case cannot change what another case reads.
  SimulatedUnit unit = TestUnit();
  const UnitReply reply = unit.Answer(c.request, c.payload, kNow);
  // Starting from the request header checks the echo of password, command and address. Only type
  // and length are overwritten before the whole header is compared.
  FrameHeader expected = c.request;
  expected.type = c.type;
  expected.length = static_cast<std::uint32_t>(c.answer.size());
  EXPECT_EQ(reply.header, expected);
  EXPECT_EQ(reply.payload, c.answer);
}

// Traced cases: reading 4 bytes at 0xFFFE gives the two seeded bytes and then 0xFF for each byte
// past the end. A length of kMaxPayload + 1 is accepted with an empty payload. The clock read
// comes as day, month, year - 2000, hour, minute, second. The credit reply echoes the code without
// its terminator and adds the balance text, with or without a zero ending the code. Wrong-type,
// unknown and neither-read-nor-write requests get an empty payload, while a wrong password gets
// 'h'.
INSTANTIATE_TEST_SUITE_P(
    Requests, UnitReplyTest,
    ::testing::Values(
        ReplyCase{
            "block_read", Request(1, 0x2000, 4, kTypeRead), {}, 'a', {0x11, 0xAA, 0x0A, 0x44}},
        ReplyCase{"block_read_past_the_end",
                  Request(1, 0xFFFE, 4, kTypeRead),
                  {},
                  'a',
                  {0x55, 0x66, 0xFF, 0xFF}},
        ReplyCase{"block_read_of_nothing", Request(1, 0x2000, 0, kTypeRead), {}, 'a', {}},
        ReplyCase{"block_read_beyond_a_frame",
                  Request(1, 0x2000, kMaxPayload + 1, kTypeRead),
                  {},
                  'a',
                  {}},
        ReplyCase{"block_write", Write(1, 0x2000, {1, 2}), {1, 2}, 'a', {}},
        ReplyCase{"clock_read", Request(2, 0, 0, kTypeRead), {}, 'a', {9, 12, 24, 8, 5, 7}},
        ReplyCase{"clock_write", Write(2, 0, {25, 1, 2, 3, 4, 5}), {25, 1, 2, 3, 4, 5}, 'a', {}},
        ReplyCase{"signal", Request(3, 0, 0, kTypeRead), {}, 'a', Text("23")},
        ReplyCase{"firmware", Request(4, 0, 0, kTypeRead), {}, 'a', Text("TELVORA 14.01.21")},
        ReplyCase{"credit", Write(5, 0, Text("*101#")), Text("*101#"), 'a',
                  Text("*101# Zustatek 123,45 Kc")},
        ReplyCase{"credit_without_terminator",
                  Write(5, 0, {'4', '2'}),
                  {'4', '2'},
                  'a',
                  Text("42 Zustatek 123,45 Kc")},
        ReplyCase{"imei", Request(6, 0, 0, kTypeRead), {}, 'a', Text("356938035643809")},
        ReplyCase{"password_change", Write(7, 128, Text("1234")), Text("1234"), 'a', {}},
        ReplyCase{"voltage", Request(8, 0, 0, kTypeRead), {}, 'a', {124, 0, 0, 0}},
        ReplyCase{"temperatures", Request(10, 0, 0, kTypeRead), {}, 'a', {0xD7, 0x00, 0xDD, 0xFF}},
        ReplyCase{"unknown_command", Request(9, 0, 0, kTypeRead), {}, 'a', {}},
        ReplyCase{"read_command_as_write", Write(4, 0, {1}), {1}, 'a', {}},
        ReplyCase{"write_command_as_read", Request(5, 0, 0, kTypeRead), {}, 'a', {}},
        ReplyCase{"neither_read_nor_write", Request(4, 0, 0, kTypeAccepted), {}, 'a', {}},
        ReplyCase{"wrong_password", Request(4, 0, 0, kTypeRead, u"5808"), {}, 'h', {}},
        ReplyCase{"wrong_password_on_a_write", Write(1, 0x2000, {1}, u"1234"), {1}, 'h', {}}),
    [](const auto& param) { return std::string(param.param.name); });

// What a request leaves behind in the unit: the next requests answer from it.
TEST(SimulatedUnit, WritesChangeWhatTheNextRequestsRead) {
  // Each case pairs a write with a later read whose reply shows what the write left in memory, in
  // the clock or in the password.
  struct Case {
    const char* name;
    FrameHeader write;
    Bytes payload;
    FrameHeader read;  // asked after the write
    Bytes answer;      // its reply's payload
  };
  // Traced cases: a two-byte write at 0xFFFF keeps only the 7, so the read at 0xFFFE gives 0x55, 7
  // and the 0xFF fill. A wrong-password write, a five-byte clock write, a password write at
  // address 0 and a four-byte password without a terminator all leave the old state. The read
  // therefore still gets the seeded bytes, the standing clock or an acceptance under "5807".
  const Case cases[] = {
      {"block",
       Write(1, 0x2001, {7, 8}),
       {7, 8},
       Request(1, 0x2000, 4, kTypeRead),
       {0x11, 7, 8, 0x44}},
      {"block past the end",
       Write(1, 0xFFFF, {7, 8}),
       {7, 8},
       Request(1, 0xFFFE, 3, kTypeRead),
       {0x55, 7, 0xFF}},
      {"block with the wrong password",
       Write(1, 0x2001, {7, 8}, u"0000"),
       {7, 8},
       Request(1, 0x2000, 4, kTypeRead),
       {0x11, 0xAA, 0x0A, 0x44}},
      // Set year first, read day first.
      {"clock",
       Write(2, 0, {25, 1, 2, 3, 4, 5}),
       {25, 1, 2, 3, 4, 5},
       Request(2, 0, 0, kTypeRead),
       {2, 1, 25, 3, 4, 5}},
      {"clock too short",
       Write(2, 0, {25, 1, 2, 3, 4}),
       {25, 1, 2, 3, 4},
       Request(2, 0, 0, kTypeRead),
       {9, 12, 24, 8, 5, 7}},
      {"password", Write(7, 128, Text("4321")), Text("4321"), Request(4, 0, 0, kTypeRead, u"4321"),
       Text("TELVORA 14.01.21")},
      {"password at another address", Write(7, 0, Text("4321")), Text("4321"),
       Request(4, 0, 0, kTypeRead, u"5807"), Text("TELVORA 14.01.21")},
      {"password of four bytes",
       Write(7, 128, {'4', '3', '2', '1'}),
       {'4', '3', '2', '1'},
       Request(4, 0, 0, kTypeRead, u"5807"),
       Text("TELVORA 14.01.21")},
  };
  // A fresh unit per case keeps one case's write from reaching the next case's read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedUnit unit = TestUnit();
    // The write's own reply is not checked here; only its effect on the following read is.
    unit.Answer(c.write, c.payload, kNow);
    const UnitReply reply = unit.Answer(c.read, {}, kNow);
    // The read itself must be accepted, which also shows which password is in force after the
    // write.
    EXPECT_EQ(reply.header.type, kTypeAccepted);
    EXPECT_EQ(reply.payload, c.answer);
  }
}

TEST(SimulatedUnit, ChangedPasswordRefusesTheOldOne) {
  SimulatedUnit unit = TestUnit();
  unit.Answer(Write(7, 128, Text("4321")), Text("4321"), kNow);
  // The zero after "4321" in the written payload does not end up in the stored password, which
  // matches UnitPasswordOf on the bare text.
  EXPECT_EQ(unit.password(), UnitPasswordOf("4321"));
  // The request helper still sends the old default "5807", which is now refused.
  EXPECT_EQ(unit.Answer(Request(4, 0, 0, kTypeRead), {}, kNow).header.type, kTypeRefused);
}

TEST(SimulatedUnit, FaultyMemoryStoresOneByteInvertedAndAcceptsAllTheSame) {
  UnitProfile profile;
  // Byte 3 written to 0x2002 is stored bit-inverted, 0x03 becoming 0xFC, while the reply still
  // reports acceptance.
  profile.corruptStoredAt = 0x2002;
  SimulatedUnit unit(profile);
  const UnitReply reply = unit.Answer(Write(1, 0x2000, {1, 2, 3, 4}), Bytes{1, 2, 3, 4}, kNow);
  EXPECT_EQ(reply.header.type, kTypeAccepted);
  EXPECT_EQ(unit.ReadMemory(0x2000, 4), (Bytes{1, 2, 0xFC, 4}));
  // The seam for tests writes past the fault.
  unit.WriteMemory(0x2002, Bytes{3});
  EXPECT_EQ(unit.ReadMemory(0x2002, 1), Bytes{3});
}

TEST(SimulatedUnit, ProfileGivesTheQueriedValues) {
  SimulatedUnit unit;
  UnitProfile profile;
  profile.firmware = "TELVORA 99.01.02";
  // -15 tenths goes out as a 32-bit little-endian two's complement value: F1 FF FF FF.
  profile.voltageTenths = -15;
  // Each temperature is two bytes, little-endian: -1000 is 0xFC18 and is sent as 0x18 0xFC, while
  // 235 is 0x00EB and is sent as 0xEB 0x00.
  profile.temperature1Tenths = -1000;
  profile.temperature2Tenths = 235;
  // {code} is replaced by the code from the request payload. A payload of a single zero byte is an
  // empty code, so the text becomes "Kredit : ...".
  profile.creditAnswer = "Kredit {code}: 12,50 K\xE8";
  // SetProfile on an already constructed unit changes the answers to the requests that follow.
  unit.SetProfile(profile);
  EXPECT_EQ(unit.Answer(Request(4, 0, 0, kTypeRead), {}, kNow).payload, Text("TELVORA 99.01.02"));
  EXPECT_EQ(unit.Answer(Request(8, 0, 0, kTypeRead), {}, kNow).payload,
            (Bytes{0xF1, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(unit.Answer(Request(10, 0, 0, kTypeRead), {}, kNow).payload,
            (Bytes{0x18, 0xFC, 0xEB, 0x00}));
  EXPECT_EQ(unit.Answer(Write(5, 0, {0}), Bytes{0}, kNow).payload, Text("Kredit : 12,50 K\xE8"));
}

// The clock runs from the PC's wall clock: it is told the time, and keeps none of its own.
TEST(SimulatedUnit, ClockRunsWithThePcsTimeFromWhereItWasSet) {
  // set is the time given at kNow, later is how far the wall clock has moved since, and reads is
  // what Clock must give then.
  struct Case {
    const char* name;
    UnitClock set;
    bool running;
    std::chrono::seconds later;  // after kNow
    UnitClock reads;
  };
  // Traced: running 3 s from second 58 of a year's last minute gives second 1 of the next year. 24
  // h from day 28 of month 2 in a leap year lands on day 29. A standing clock ignores later. Day
  // 30 of a 28-day month 2 rolls over two days, to day 2 of month 3.
  const Case cases[] = {
      {"running into a new year", {2005, 12, 31, 23, 59, 58}, true, 3s, {2006, 1, 1, 0, 0, 1}},
      {"running a day", {2024, 2, 28, 12, 0, 0}, true, 24h, {2024, 2, 29, 12, 0, 0}},
      {"standing still", {2005, 12, 31, 23, 59, 58}, false, 3s, {2005, 12, 31, 23, 59, 58}},
      {"set past the month's end", {2023, 2, 30, 0, 0, 0}, false, 0s, {2023, 3, 2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedUnit unit;
    unit.SetClock(c.set, c.running, kNow);
    // Clock takes the wall time as an argument, so the test sets the elapsed time without
    // sleeping.
    EXPECT_EQ(unit.Clock(kNow + c.later), c.reads);
  }
  // Never set, it shows the PC's time.
  EXPECT_EQ(SimulatedUnit().Clock(kNow), (UnitClock{2024, 12, 9, 8, 5, 7}));
}

// Set while running, the clock keeps running; set while standing, it stays.
TEST(SimulatedUnit, ClockWriteKeepsTheClockRunningOrStanding) {
  // Both modes get the same clock write through Answer; they differ only in whether the seconds
  // move over the following 10 s.
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running);
    SimulatedUnit unit;
    unit.SetClock({2024, 12, 9, 8, 5, 7}, running, kNow);
    unit.Answer(Write(2, 0, {25, 1, 2, 3, 4, 5}), Bytes{25, 1, 2, 3, 4, 5}, kNow);
    // Running, the written second 5 plus 10 s gives 15; standing, the 5 stays.
    EXPECT_EQ(unit.Clock(kNow + 10s), (UnitClock{2025, 1, 2, 3, 4, running ? 15 : 5}));
  }
}

}  // namespace
}  // namespace telvora::test
