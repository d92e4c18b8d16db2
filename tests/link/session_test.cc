// The link session over the serial line: only the frame that answers a request fills its
// reply, blocks come back whole or not at all, waits end on time or on cancel.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "blocks/config_blocks.h"
#include "link/commands.h"
#include "session_fixture.h"

namespace telvora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::steady_clock;

// With this spec, the block's 1280 bytes move as 5 read chunks of 256 bytes or 10 write chunks of
// 128 bytes, which is what the chunk and progress counts below expect.
BlockSpec Numbers() {
  return BlockSpec{kNumberBlock.address, kNumberBlock.size, 256, 128, 5};
}

// Byte i is i * seed + 3, truncated to 8 bits; seed 7 gives 3, 10, 17, ..., and different seeds
// give different blocks.
Bytes Pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * seed + 3);
  return b;
}

// The write is checked against the simulator's memory directly, so the read-back is not the only
// evidence.
TEST_F(SessionTest, ReadAndWriteWholeBlocks) {
  const Bytes block = Pattern(kNumberBlock.size, 7);
  const BlockResult written = session().WriteBlock(Numbers(), block, kPassword);
  EXPECT_EQ(written.outcome, Outcome::kDone);
  EXPECT_EQ(written.chunks, 10);
  EXPECT_EQ(sim_->ReadMemory(kNumberBlock.address, kNumberBlock.size), block);

  std::vector<std::pair<int, int>> steps;
  const BlockResult read = session().ReadBlock(
      Numbers(), kPassword, [&](int done, int total) { steps.emplace_back(done, total); });
  EXPECT_EQ(read.outcome, Outcome::kDone);
  EXPECT_EQ(read.bytes, block);
  // Progress is reported once before the first chunk, as (0, 5), and once after each of the 5
  // chunks, giving 6 steps.
  ASSERT_EQ(steps.size(), 6U);
  EXPECT_EQ(steps.front(), std::make_pair(0, 5));
  EXPECT_EQ(steps.back(), std::make_pair(5, 5));
}

// A frame that fails its checks, or answers another command, ahead of the real answer: the
// block is either exact or reported as failed, never other bytes with success.
TEST_F(SessionTest, DecoyFramesBeforeTheReplyNeverBecomeTheBlock) {
  const Bytes block = Pattern(kNumberBlock.size, 11);
  // The block goes straight into the simulator, so each read is compared with bytes the session
  // never wrote.
  sim_->WriteMemory(kNumberBlock.address, block);
  const SimFault decoys[] = {SimFault::BadPayloadBefore(), SimFault::ForeignFrameBefore(),
                             SimFault::CorruptFrameBefore(), SimFault::Noise(40)};
  for (const SimFault& decoy : decoys) {
    // Chunks 1, 3 and 5 put the decoy on the first, middle and last chunk of the 5-chunk read.
    for (std::uint64_t chunk = 1; chunk <= 5; chunk += 2) {
      sim_->ClearFaults();
      // Adding RequestCount makes the index relative to this read, so the fault lands on its
      // chunk-th request.
      sim_->InjectAt(sim_->RequestCount() + chunk, decoy);
      const BlockResult read = session().ReadBlock(Numbers(), kPassword);
      SCOPED_TRACE(static_cast<int>(decoy.kind));
      EXPECT_EQ(read.outcome, Outcome::kDone);
      EXPECT_EQ(read.bytes, block);
    }
  }
  // The counters add up over all twelve reads, and each decoy kind was injected three times; noise
  // can cause more drops, so only lower bounds are checked.
  const LinkCounters counters = session().transport().Counters();
  EXPECT_GE(counters.framesForeign, 3U);
  EXPECT_GE(counters.dropped.at(DropReason::kPayloadChecksum), 3U);
  EXPECT_GE(counters.dropped.at(DropReason::kHeaderChecksum), 3U);
}

TEST_F(SessionTest, FailuresAreReportedWithTheirOwnOutcome) {
  struct Case {
    const char* name;
    SimFault fault;
    Outcome outcome;
    // Times the failing chunk is sent: a damaged answer is asked for again.
    std::uint64_t tries = 1;
  };
  // The checksum fault is injected on every try, so all retries are used up and the read ends with
  // no reply.
  const Case cases[] = {
      {"refused", SimFault::Refuse(), Outcome::kRefused},
      {"short answer", SimFault::ShortAnswer(10), Outcome::kBadReply},
      {"bad payload checksum", SimFault::BadPayloadChecksum(), Outcome::kNoReply,
       1 + LinkSession::kRetriesOnDamage},
      {"notice instead", SimFault::NoticeInstead("GSM"), Outcome::kNoReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log makes the size check below count only this read's requests.
    sim_->ClearRequests();
    // The fault lands on the second request, so the first chunk succeeds and the read stops with
    // chunks == 2.
    const std::uint64_t first = sim_->RequestCount() + 2;
    for (std::uint64_t t = 0; t < c.tries; ++t) sim_->InjectAt(first + t, c.fault);
    BlockSpec spec = Numbers();
    spec.timeoutSeconds = 1;
    const BlockResult read = session().ReadBlock(spec, kPassword);
    EXPECT_EQ(read.outcome, c.outcome);
    EXPECT_TRUE(read.bytes.empty());
    // The transfer stops at the chunk that failed.
    EXPECT_EQ(read.chunks, 2);
    // This is one good chunk plus each send of the failing one; for the checksum case that is 1 +
    // 1 + kRetriesOnDamage.
    EXPECT_EQ(sim_->Requests().size(), 1U + c.tries);
  }
}

// The wait ends when enough seconds have passed, so a 2 s timeout may end soon after 1 s; the
// bounds allow 10 ms below and 100 ms above.
TEST_F(SessionTest, NoReplyEndsBetweenNMinusOneAndNSeconds) {
  sim_->InjectNext(SimFault::Silent());
  Request r;
  r.command = cmd::kFirmware;
  r.password = kPassword;
  r.timeoutSeconds = 2;
  const auto start = steady_clock::now();
  const Reply reply = session().Transact(r);
  const auto took = steady_clock::now() - start;
  EXPECT_EQ(reply.outcome, Outcome::kNoReply);
  EXPECT_GE(took, std::chrono::milliseconds(990));
  EXPECT_LE(took, std::chrono::milliseconds(2100));
}

// What the log was told, from whichever thread.
class RecordedFrames final : public FrameObserver {
 public:
  // The transport may call this from its own thread, so every access to the records holds the
  // mutex.
  void OnFrame(const FrameRecord& record) override {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  std::size_t Count(FrameNote note) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count(records_, note, &FrameRecord::note));
  }

 private:
  // Mutable, so the const Count can lock it.
  mutable std::mutex mutex_;
  std::vector<FrameRecord> records_;
};

// An answer the line spoilt is asked for again, up to twice; silence, a refusal, a lost port and
// an answer that comes whole behind the damage are not. Each request that goes out again is in
// the log, and the block that comes back is the unit's.
TEST_F(SessionTest, OnlyAnAnswerThatCameDamagedIsAskedForAgain) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::vector<SimFault> faults;  // one for each request in turn
    Outcome outcome;
    // This is the total number of requests the unit receives, counting resends; a retry count of
    // sent - 1 is expected.
    std::size_t sent;
  };
  // A pause of 400 ms in the frame counts as damage and gets one resend; damage followed by a
  // whole answer in the same reply gets none.
  const std::vector<Case> cases{
      {"damaged, then silent",
       {SimFault::BadHeaderChecksum(), SimFault::Silent()},
       Outcome::kNoReply,
       2},
      {"damaged, then whole", {SimFault::BadPayloadChecksum()}, Outcome::kDone, 2},
      {"damaged three times",
       {SimFault::BadHeaderChecksum(), SimFault::BadPayloadChecksum(),
        SimFault::BadHeaderChecksum()},
       Outcome::kNoReply,
       3},
      {"damaged twice, then whole",
       {SimFault::BadPayloadChecksum(), SimFault::BadHeaderChecksum()},
       Outcome::kDone,
       3},
      {"cut in two by a long pause",
       {SimFault::PauseInFrame(40, milliseconds(400))},
       Outcome::kDone,
       2},
      {"silent", {SimFault::Silent()}, Outcome::kNoReply, 1},
      {"refused", {SimFault::Refuse()}, Outcome::kRefused, 1},
      {"a notice instead", {SimFault::NoticeInstead("GSM")}, Outcome::kNoReply, 1},
      {"another command's frame instead", {SimFault::ForeignFrameInstead()}, Outcome::kNoReply, 1},
      {"a broken copy, then the answer at once",
       {SimFault::CorruptFrameBefore()},
       Outcome::kDone,
       1},
      {"a broken payload, then the answer at once",
       {SimFault::BadPayloadBefore()},
       Outcome::kDone,
       1},
      {"noise, then the answer at once", {SimFault::Noise(40)}, Outcome::kDone, 1},
      {"the port lost", {SimFault::HangUp()}, Outcome::kPortLost, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh unit and session for each case restart the request and retry counts, so InjectAt(i +
    // 1) hits the i-th request.
    StartUnit();
    RecordedFrames log;
    session().transport().SetFrameObserver(&log);
    const Bytes block = Pattern(128, 5);
    sim_->WriteMemory(0x4000, block);
    for (std::size_t i = 0; i < c.faults.size(); ++i) sim_->InjectAt(i + 1, c.faults[i]);
    Request r;
    r.command = cmd::kBlock;
    r.address = 0x4000;
    r.length = 128;
    r.password = kPassword;
    r.timeoutSeconds = 2;
    const auto start = steady_clock::now();
    const Reply reply = session().Transact(r);
    const auto took = steady_clock::now() - start;
    // Detaching here, before log goes out of scope at the end of the iteration, keeps the
    // transport from calling a destroyed observer.
    session().transport().SetFrameObserver(nullptr);
    EXPECT_EQ(reply.outcome, c.outcome);
    if (reply.outcome == Outcome::kDone) {
      EXPECT_EQ(reply.payload, block);
    }
    EXPECT_EQ(sim_->RequestCount(), c.sent);
    EXPECT_EQ(session().Retries(), c.sent - 1);
    EXPECT_EQ(log.Count(FrameNote::kRetry), c.sent - 1);
    // A unit that stays silent is given its whole time-out, once.
    if (c.faults.back().kind == SimFault::Kind::kSilent) {
      EXPECT_GE(took, std::chrono::milliseconds(990));
    }
  }
}

TEST_F(SessionTest, CancelEndsAWaitAtOnceAndLeavesThePortUsable) {
  sim_->InjectNext(SimFault::Silent());
  Request r;
  r.command = cmd::kPassword;
  r.address = kPasswordAddress;
  r.type = kTypeWrite;
  r.length = 5;
  r.payload = {'1', '2', '3', '4', 0};
  r.password = kPassword;
  r.timeoutSeconds = 500;
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto start = steady_clock::now();
  const Reply reply = session().Transact(r, stop.get_token());
  // The canceller's 200 ms sleep is taken off, so this measures how long Transact ran after the
  // stop request.
  const auto after = steady_clock::now() - std::chrono::milliseconds(200) - start;
  canceller.join();
  EXPECT_EQ(reply.outcome, Outcome::kCancelled);
  EXPECT_LT(after, std::chrono::milliseconds(100));

  // A normal request after the cancel must still succeed, showing the port and its reading were
  // not left stuck mid-frame.
  Request firmware;
  firmware.command = cmd::kFirmware;
  firmware.password = kPassword;
  const Reply again = session().Transact(firmware);
  EXPECT_EQ(again.outcome, Outcome::kDone);
  EXPECT_EQ(std::string(again.payload.begin(), again.payload.end()).substr(0, 7), "TELVORA");
}

TEST_F(SessionTest, TwoSessionsOnTwoPortsAtOnce) {
  // second is declared after other, so it is destroyed first; this is the same
  // session-before-simulator order as TearDown.
  UnitSimulator other(FastUnit());
  ASSERT_TRUE(other.Start());
  auto second = OpenSession(other.DevicePath());
  ASSERT_TRUE(second);
  // Seeds 3 and 5 give each unit a different block, so a reply that went to the wrong session
  // would fail the checks.
  const Bytes a = Pattern(kNumberBlock.size, 3);
  const Bytes b = Pattern(kNumberBlock.size, 5);
  sim_->WriteMemory(kNumberBlock.address, a);
  other.WriteMemory(kNumberBlock.address, b);
  BlockResult ra;
  BlockResult rb;
  std::thread t1([&] {
    for (int i = 0; i < 5; ++i) ra = session().ReadBlock(Numbers(), kPassword);
  });
  std::thread t2([&] {
    for (int i = 0; i < 5; ++i) rb = second->ReadBlock(Numbers(), kPassword);
  });
  t1.join();
  t2.join();
  EXPECT_EQ(ra.bytes, a);
  EXPECT_EQ(rb.bytes, b);
}

}  // namespace
}  // namespace telvora
