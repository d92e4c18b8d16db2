// The faults alone, without unit or line: which requests they meet, what becomes of a request,
// and the bytes a reply goes out as.
#include "tools/sim_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace telvora::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Kind = SimFault::Kind;

// Reduces faults to their kinds so whole results compare as vectors of enum values.
std::vector<Kind> Kinds(const std::vector<SimFault>& faults) {
  std::vector<Kind> kinds;
  for (const SimFault& f : faults) kinds.push_back(f.kind);
  return kinds;
}

// Add takes a fault and the first and last request numbers it is active for, both inclusive, as
// the refusal showing at both 2 and 3 proves.
TEST(FaultInjector, EachFaultMeetsItsRequestsAndIsThenGone) {
  FaultInjector faults;
  faults.Add(SimFault::Refuse(), 2, 3);
  faults.Add(SimFault::Silent(), 3, 3);
  faults.Add(SimFault::HangUp(), 6, 6);
  EXPECT_EQ(Kinds(faults.Take(1)), (std::vector<Kind>{}));
  EXPECT_EQ(Kinds(faults.Take(2)), (std::vector<Kind>{Kind::kRefuse}));
  EXPECT_EQ(Kinds(faults.Take(3)), (std::vector<Kind>{Kind::kRefuse, Kind::kSilent}));
  // Numbers skipped over use a fault up as well.
  EXPECT_EQ(Kinds(faults.Take(7)), (std::vector<Kind>{}));
  // Request 7 went past the hang-up's range of 6 to 6, so going back to 6 finds it gone.
  EXPECT_EQ(Kinds(faults.Take(6)), (std::vector<Kind>{}));

  faults.Add(SimFault::Refuse(), 8, 9);
  // Clear drops faults that no request has met yet.
  faults.Clear();
  EXPECT_EQ(Kinds(faults.Take(8)), (std::vector<Kind>{}));
}

// The fate follows a ranking: hang-up over silence (lost) over refusal over carried out; noise and
// short answers leave the request carried out.
TEST(FaultInjector, TheGravestFaultDecidesTheRequestsFate) {
  struct Case {
    std::vector<SimFault> active;
    RequestFate fate;
  };
  const Case cases[] = {
      {{}, RequestFate::kCarriedOut},
      {{SimFault::Noise(3), SimFault::ShortAnswer(1)}, RequestFate::kCarriedOut},
      {{SimFault::Refuse()}, RequestFate::kRefused},
      {{SimFault::Refuse(), SimFault::Silent()}, RequestFate::kLost},
      {{SimFault::Silent(), SimFault::HangUp()}, RequestFate::kHangUp},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FateOf(c.active), c.fate) << c.active.size();
  }
}

// The firmware's reply to a firmware query.
const FrameHeader kRequest = [] {
  // The immediately invoked lambda builds the one request every test here shapes replies to.
  FrameHeader h = MakeRequest(4, 0, 0, kTypeRead);
  SetPasswordBytes(h, u"5807");
  return h;
}();
UnitReply FirmwareReply() {
  // The reply starts from the request's header and becomes an accepted reply whose length matches
  // its four payload bytes.
  UnitReply reply{kRequest, {'T', 'E', 'L', 0}};
  reply.header.type = kTypeAccepted;
  reply.header.length = 4;
  return reply;
}
Bytes Frame(const UnitReply& reply) {
  return EncodeFrame(reply.header, reply.payload);
}
Bytes Line(std::string_view text) {
  return {text.begin(), text.end()};
}
Bytes Join(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}
Bytes Spoilt(Bytes bytes, std::size_t at) {
  // Adding one always changes the byte; 0xFF wraps to 0x00.
  ++bytes[at];
  return bytes;
}

struct ShapeCase {
  const char* name;
  std::vector<SimFault> active;
  // The pieces' bytes joined, since every case here gives a single piece.
  Bytes bytes;  // all of them, pieces joined
};

// The cases treat byte 15 as the header checksum and byte 17 + 4 as the payload checksum, just
// after the four payload bytes.
TEST(FaultInjector, ShapesTheRepliesBytes) {
  const Bytes frame = Frame(FirmwareReply());
  UnitReply cut = FirmwareReply();
  cut.payload.resize(2);
  // The length is cut along with the payload so the shortened frame agrees with itself.
  cut.header.length = 2;
  UnitReply foreign = FirmwareReply();
  foreign.header.command = 3;
  foreign.payload = {0xAB, 0xBB, 0xB5, 0x02};  // each byte inverted, plus its index
  // The notice drops its carriage return before it is cut to 16 characters: cutting first would
  // leave "ab\rcdefghijklmn", 14 characters once the return is removed.
  const ShapeCase cases[] = {
      {"none", {}, frame},
      {"header checksum", {SimFault::BadHeaderChecksum()}, Spoilt(frame, 15)},
      {"payload checksum", {SimFault::BadPayloadChecksum()}, Spoilt(frame, 17 + 4)},
      {"short answer", {SimFault::ShortAnswer(2)}, Frame(cut)},
      {"short answer longer than the reply", {SimFault::ShortAnswer(9)}, frame},
      {"notice instead", {SimFault::NoticeInstead("GSM restart")}, Line("WRL: GSM restart\r\n")},
      {"notice before, cut and without its carriage return",
       {SimFault::NoticeBefore("ab\rcdefghijklmnopqrstuv")},
       Join(Line("WRL: abcdefghijklmnop\r\n"), frame)},
      {"corrupt copy before", {SimFault::CorruptFrameBefore()}, Join(Spoilt(frame, 15), frame)},
      {"foreign frame before", {SimFault::ForeignFrameBefore()}, Join(Frame(foreign), frame)},
      {"foreign frame instead", {SimFault::ForeignFrameInstead()}, Frame(foreign)},
      {"broken payload before",
       {SimFault::BadPayloadBefore()},
       Join(Spoilt(EncodeFrame(FirmwareReply().header, foreign.payload), 17 + 4), frame)},
      {"several before, in their order",
       {SimFault::NoticeBefore("SMS"), SimFault::CorruptFrameBefore()},
       Join(Join(Line("WRL: SMS\r\n"), Spoilt(frame, 15)), frame)},
      {"a corrupt copy of a reply already taken away",
       {SimFault::ForeignFrameInstead(), SimFault::CorruptFrameBefore()},
       Join(Frame(foreign), Spoilt(frame, 15))},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh injector for each case, so no state carries over.
    FaultInjector faults;
    const LineAnswer answer = faults.Shape(c.active, kRequest, FirmwareReply());
    EXPECT_FALSE(answer.hangUp);
    EXPECT_EQ(answer.extraDelay, 0ns);
    ASSERT_EQ(answer.pieces.size(), 1U);
    EXPECT_EQ(answer.pieces[0].gapBefore, 0ns);
    EXPECT_EQ(answer.pieces[0].bytes, c.bytes);
  }
}

TEST(FaultInjector, PausesCutTheFrameAndDelaysAddUp) {
  const Bytes frame = Frame(FirmwareReply());
  FaultInjector faults;
  // The two pauses at byte 3 add up to one 30 ms gap, which equals the single pause at byte 9 only
  // by coincidence.
  const std::vector<SimFault> active = {SimFault::NoticeBefore("X"),
                                        SimFault::PauseInFrame(9, 30ms),
                                        SimFault::PauseInFrame(3, 10ms),
                                        SimFault::PauseInFrame(3, 20ms),
                                        SimFault::PauseInFrame(1'000, 40ms),
                                        SimFault::ExtraDelay(5ms),
                                        SimFault::ExtraDelay(7ms)};
  const LineAnswer answer = faults.Shape(active, kRequest, FirmwareReply());
  // The extra delays add up, 5 + 7 = 12 ms.
  EXPECT_EQ(answer.extraDelay, 12ms);
  // Pauses count from the frame's start, not from the notice before it; one past the frame's
  // end keeps the line quiet after it.
  const Bytes notice = Line("WRL: X\r\n");
  ASSERT_EQ(answer.pieces.size(), 4U);
  EXPECT_EQ(answer.pieces[0].bytes, Join(notice, Bytes(frame.begin(), frame.begin() + 3)));
  EXPECT_EQ(answer.pieces[0].gapBefore, 0ns);
  EXPECT_EQ(answer.pieces[1].bytes, Bytes(frame.begin() + 3, frame.begin() + 9));
  EXPECT_EQ(answer.pieces[1].gapBefore, 30ms);
  EXPECT_EQ(answer.pieces[2].bytes, Bytes(frame.begin() + 9, frame.end()));
  EXPECT_EQ(answer.pieces[2].gapBefore, 30ms);
  EXPECT_TRUE(answer.pieces[3].bytes.empty());
  EXPECT_EQ(answer.pieces[3].gapBefore, 40ms);
}

// Noise(200) puts 200 bytes before the unchanged frame; none is kSyncByte or the 'W' that opens a
// notice line.
TEST(FaultInjector, NoiseStartsNothingAndGoesOnFromCallToCall) {
  FaultInjector faults;
  const Bytes frame = Frame(FirmwareReply());
  const std::vector<SimFault> active = {SimFault::Noise(200)};
  Bytes first;
  for (int round = 0; round < 2; ++round) {
    const LineAnswer answer = faults.Shape(active, kRequest, FirmwareReply());
    ASSERT_EQ(answer.pieces.size(), 1U);
    const Bytes& bytes = answer.pieces[0].bytes;
    ASSERT_EQ(bytes.size(), 200 + frame.size());
    EXPECT_EQ(Bytes(bytes.begin() + 200, bytes.end()), frame);
    const Bytes noise(bytes.begin(), bytes.begin() + 200);
    EXPECT_EQ(std::count(noise.begin(), noise.end(), kSyncByte), 0);
    EXPECT_EQ(std::count(noise.begin(), noise.end(), 'W'), 0);
    if (round == 0) {
      first = noise;
    } else {
      // The same injector gives different noise on its second call, so its random state runs on
      // between calls.
      EXPECT_NE(noise, first);
    }
  }
}

// Interference on the unit's line spoils bytes at the rate asked for, in the lead and the
// frame alike, and a spoilt byte always arrives as another value.
TEST(FaultInjector, LineNoiseSpoilsBytesAtItsRateAndNeverLeavesThemAsTheyWere) {
  // The spoilt share of all bytes must lie between `lowest` and `highest`.
  struct Case {
    std::size_t perSecond;
    double lowest;  // share of spoilt bytes
    double highest;
  };
  // 1920 bytes a second at 19200 Bd: 192 a second is one byte in ten.
  const Case cases[] = {{0, 0.0, 0.0}, {192, 0.08, 0.12}, {1920, 1.0, 1.0}};
  // A spoilt byte always differs, so comparing with the clean frame counts every spoilt byte.
  const Bytes frame = Frame(FirmwareReply());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.perSecond);
    FaultInjector faults;
    const std::vector<SimFault> active = {SimFault::LineNoise(c.perSecond)};
    std::size_t spoilt = 0;
    std::size_t total = 0;
    for (int round = 0; round < 400; ++round) {
      const LineAnswer answer = faults.Shape(active, kRequest, FirmwareReply());
      ASSERT_EQ(answer.pieces.size(), 1U);
      const Bytes& bytes = answer.pieces[0].bytes;
      // The size stays the same: line noise changes bytes but never adds or drops them.
      ASSERT_EQ(bytes.size(), frame.size());
      for (std::size_t i = 0; i < bytes.size(); ++i) spoilt += bytes[i] != frame[i] ? 1 : 0;
      total += bytes.size();
    }
    const double share = static_cast<double>(spoilt) / static_cast<double>(total);
    EXPECT_GE(share, c.lowest);
    // At 1920 per second every byte is spoilt, and at 192 the share over 400 rounds must lie near
    // one in ten.
    EXPECT_LE(share, c.highest);
  }
}

}  // namespace
}  // namespace telvora::test
