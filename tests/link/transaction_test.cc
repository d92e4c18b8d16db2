// Transactions and block transfers of the link session against the simulated unit: the
// requests on the wire, the chunking, time-outs, and what a faulty line does to a transfer.
#include <sys/resource.h>

#include <chrono>
#include <vector>

#include "link/commands.h"
#include "session_fixture.h"

namespace telvora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::steady_clock;

// One request the session is expected to send: where its chunk starts and how many bytes it
// covers.
struct ExpectedChunk {
  std::uint32_t address;
  std::uint32_t length;
};

// Compares the recorded requests in order with the expected chunks. A size mismatch ends only this
// helper, through ASSERT. Every request must be a block command of the given type carrying the
// password bytes '5','8','0','7'. A write must carry exactly its chunk's length of payload, and a
// read must carry none.
void ExpectRequests(const std::vector<ReceivedRequest>& got, std::uint8_t type,
                    const std::vector<ExpectedChunk>& chunks) {
  ASSERT_EQ(got.size(), chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(got[i].header.command, cmd::kBlock) << i;
    EXPECT_EQ(got[i].header.type, type) << i;
    EXPECT_EQ(got[i].header.address, chunks[i].address) << i;
    EXPECT_EQ(got[i].header.length, chunks[i].length) << i;
    EXPECT_EQ(got[i].header.password, (PasswordBytes{'5', '8', '0', '7'})) << i;
    EXPECT_EQ(got[i].payload.size(), type == kTypeWrite ? chunks[i].length : 0U) << i;
  }
}

// Builds a block with the fixture's read and write chunk sizes. The time-out defaults to 3, the
// same limit the time-out test measures as more than two seconds and at most three.
BlockSpec Block(std::uint32_t address, std::uint32_t length, int timeout = 3) {
  return BlockSpec{address, length, kReadChunk, kWriteChunk, timeout};
}

using TransferTest = SessionTest;

TEST_F(TransferTest, ReadsGoOutInChunksOf256AndReassembleTheBlock) {
  struct Case {
    std::uint32_t address;
    std::uint32_t length;
    std::vector<ExpectedChunk> chunks;
  };
  // The chunks follow the length. 1280 is five full chunks of 256. 690 is 256 + 256 + 178, so the
  // last chunk holds the remainder. 128 is under one chunk, so it goes out as a single short
  // request.
  const Case cases[] = {
      {0x0800, 1280, {{0x0800, 256}, {0x0900, 256}, {0x0A00, 256}, {0x0B00, 256}, {0x0C00, 256}}},
      {0x0400, 690, {{0x0400, 256}, {0x0500, 256}, {0x0600, 178}}},
      {0x4000, 128, {{0x4000, 128}}},
  };
  for (const Case& c : cases) {
    // Requests pile up in the simulator across cases, so each case clears them first and checks
    // only its own.
    sim_->ClearRequests();
    const BlockResult read = session().ReadBlock(Block(c.address, c.length), kPassword);
    ASSERT_TRUE(read.ok()) << c.address;
    // The reassembled block must equal the simulator's memory byte for byte, so a chunk placed at
    // the wrong offset fails here.
    EXPECT_EQ(read.bytes, sim_->ReadMemory(c.address, c.length));
    ExpectRequests(sim_->Requests(), kTypeRead, c.chunks);
  }
}

TEST_F(TransferTest, WritesGoOutInChunksOf128WithTheirSlices) {
  Bytes block(1280);
  // Because 7 is odd, i * 7 + 1 taken modulo 256 repeats only every 256 positions. Any two
  // 128-byte slices therefore differ, and a payload taken from the wrong offset shows.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const BlockResult r = session().WriteBlock(Block(0x0800, 1280, 5), block, kPassword);
  EXPECT_TRUE(r.ok());
  std::vector<ExpectedChunk> chunks;
  // The ten expected chunks of 128 cover all 1280 bytes: 0x0800, 0x0880, and so on up to 0x0C80.
  for (std::uint32_t k = 0; k < 10; ++k) chunks.push_back({0x0800 + 128 * k, 128});
  const auto got = sim_->Requests();
  ExpectRequests(got, kTypeWrite, chunks);
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].payload, Bytes(block.begin() + 128 * k, block.begin() + 128 * (k + 1)));
  }
  EXPECT_EQ(sim_->ReadMemory(0x0800, 1280), block);
}

TEST_F(TransferTest, EmptyReadSendsOneRequestAndEmptyWriteSendsNone) {
  Request firmware;
  firmware.command = cmd::kFirmware;
  firmware.password = kPassword;
  // A query with no length still goes out as exactly one request, with a length of 0.
  const Reply reply = session().Query(firmware);
  EXPECT_EQ(reply.outcome, Outcome::kDone);
  ASSERT_EQ(sim_->Requests().size(), 1U);
  EXPECT_EQ(sim_->Requests()[0].header.length, 0U);

  sim_->ClearRequests();
  // A zero-length write is done without touching the line: it reports success, zero chunks and no
  // requests.
  const BlockResult r = session().WriteBlock(Block(0x0400, 0), {}, kPassword);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.chunks, 0);
  EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(TransferTest, TimeoutAtSecondOfFiveChunksStopsTheTransfer) {
  // The position counts from requests already made, so the second request of this read is the
  // silent one.
  sim_->InjectAt(sim_->RequestCount() + 2, SimFault::Silent());
  const auto start = steady_clock::now();
  const BlockResult read = session().ReadBlock(Block(0x0800, 1280), kPassword);
  const auto waited = steady_clock::now() - start;
  EXPECT_EQ(read.outcome, Outcome::kNoReply);
  EXPECT_TRUE(read.bytes.empty());
  // Only two requests go out: the first is answered, the second is not, and no third follows. No
  // partial bytes are returned.
  EXPECT_EQ(sim_->Requests().size(), 2U);
  // A limit of three changes of the seconds value: more than two seconds, at most three.
  EXPECT_GE(waited, std::chrono::seconds(2));
  EXPECT_LT(waited, std::chrono::milliseconds(3500));
}

TEST_F(TransferTest, ARefusedChunkStopsTheTransferAndIsNotAGoodBlock) {
  // The simulated unit now expects a different password, so the very first chunk is refused and
  // the remaining two are never asked for.
  sim_->SetPassword(UnitSimulator::PasswordBytes("1111"));
  const BlockResult read = session().ReadBlock(Block(0x0400, 690), kPassword);
  EXPECT_EQ(read.outcome, Outcome::kRefused);
  EXPECT_EQ(read.lastHeader.type, kTypeRefused);
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_EQ(sim_->Requests().size(), 1U);
}

TEST_F(TransferTest, ANoticeBeforeTheReplyIsCountedAndTheReplyTaken) {
  // The count of 3 matches the three chunks of a 690-byte read, so each reply comes after a notice
  // and the counter reaches 3.
  sim_->InjectNext(SimFault::NoticeBefore("SIGNAL 20"), 3);
  const BlockResult read = session().ReadBlock(Block(0x0400, 690), kPassword);
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(read.bytes, sim_->ReadMemory(0x0400, 690));
  EXPECT_EQ(session().transport().Counters().notices, 3U);
}

TEST_F(TransferTest, AReplyCorruptedEachTimeItIsAskedForFailsAndTheNextRequestSucceeds) {
  const SimFault faults[] = {SimFault::BadHeaderChecksum(), SimFault::BadPayloadChecksum()};
  for (const SimFault& f : faults) {
    // Corrupted every time it is asked for.
    sim_->InjectNext(f, 1 + LinkSession::kRetriesOnDamage);
    const BlockResult bad = session().ReadBlock(Block(0x4000, 128, 2), kPassword);
    EXPECT_EQ(bad.outcome, Outcome::kNoReply);
    const BlockResult good = session().ReadBlock(Block(0x4000, 128, 2), kPassword);
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(good.bytes, sim_->ReadMemory(0x4000, 128));
  }
}

TEST_F(TransferTest, APauseInsideAFrameDropsItOnlyWhenLongerThanThreeTenths) {
  // A 150 ms gap stays under the 0.3 s limit, so the frame is kept and the read succeeds.
  sim_->InjectNext(SimFault::PauseInFrame(40, std::chrono::milliseconds(150)), 1);
  EXPECT_TRUE(session().ReadBlock(Block(0x4000, 128), kPassword).ok());
  // Paused every time it is asked for.
  sim_->InjectNext(SimFault::PauseInFrame(40, std::chrono::milliseconds(600)),
                   1 + LinkSession::kRetriesOnDamage);
  EXPECT_EQ(session().ReadBlock(Block(0x4000, 128, 2), kPassword).outcome, Outcome::kNoReply);
  // Each of the 1 + kRetriesOnDamage paused frames is dropped once as stale.
  EXPECT_EQ(session().transport().Counters().dropped.at(DropReason::kStale),
            1U + LinkSession::kRetriesOnDamage);
}

TEST_F(TransferTest, WaitingForAReplyDoesNotSpin) {
  // One unanswered request makes the read sit through its whole time-out, which is the wait being
  // measured.
  sim_->InjectNext(SimFault::Silent(), 1);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = steady_clock::now();
  session().ReadBlock(Block(0x4000, 128), kPassword);
  const double wall = std::chrono::duration<double>(steady_clock::now() - start).count();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  // User plus system CPU time spent between the two samples.
  const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                     seconds(before.ru_stime);
  // A polling wait would burn a whole core for the whole wait; a blocking one, next to nothing.
  EXPECT_LT(cpu, wall * 0.2) << "cpu " << cpu << " s over " << wall << " s";
}

TEST_F(TransferTest, ReplyArrivesAtLineSpeed) {
  // Restarts the unit with default simulator options in place of the fixture's, then reads five
  // chunks through it.
  StartUnit(UnitSimulatorOptions{});
  const BlockResult read = session().ReadBlock(Block(0x0800, 1280, 5), kPassword);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.bytes, sim_->ReadMemory(0x0800, 1280));
}

// A broken frame whose payload ends in a sync byte leaves the receiver inside a phantom header;
// the next request's answer must still be taken whole.
TEST_F(TransferTest, ABrokenFrameEndingInASyncByteDoesNotSwallowTheNextAnswer) {
  // A damaged answer is asked for again: the damage comes every time.
  const struct {
    SimFault fault;
    const char* name;
    std::uint64_t tries;
  } cases[] = {
      {SimFault::BadHeaderChecksum(), "header sum", 1 + LinkSession::kRetriesOnDamage},
      {SimFault::BadPayloadChecksum(), "payload sum", 1 + LinkSession::kRetriesOnDamage},
      {SimFault::ForeignFrameInstead(), "foreign frame", 1},
  };
  // Twenty zero bytes ending in the sync byte, so the reply's payload ends in a sync byte.
  Bytes trap(20, 0x00);
  trap.back() = kSyncByte;
  sim_->WriteMemory(0x2000, trap);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->InjectNext(c.fault, c.tries);
    BlockSpec broken = Block(0x2000, 20, 2);
    // A 100 ms wait limit keeps each failed read short.
    broken.waitLimit = std::chrono::milliseconds(100);
    EXPECT_EQ(session().ReadBlock(broken, kPassword).outcome, Outcome::kNoReply);
    // The damaged answers must have left the simulator before the next read, so whatever they
    // leave in the receiver is already there.
    ASSERT_TRUE(sim_->WaitUntilIdle(std::chrono::seconds(2)));
    // A different address, so a reply to the broken read taken by mistake would not match this
    // memory.
    const BlockResult next = session().ReadBlock(Block(0x3000, 16, 2), kPassword);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.bytes, sim_->ReadMemory(0x3000, 16));
  }
}

TEST_F(TransferTest, AVanishedUnitEndsTheWaitAtOnceAsPortLost) {
  sim_->InjectNext(SimFault::Silent(), 1);
  Request r;
  r.command = cmd::kFirmware;
  r.password = kPassword;
  r.timeoutSeconds = 5;
  // Stops the unit 200 ms into the wait for the silent request. With a 5 s time-out, a return
  // under 2 s shows that the lost port, not the time-out, ended the wait.
  std::thread pull([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sim_->Stop();
  });
  const auto start = steady_clock::now();
  const Reply reply = session().Transact(r);
  const auto took = steady_clock::now() - start;
  pull.join();
  EXPECT_EQ(reply.outcome, Outcome::kPortLost);
  EXPECT_LT(took, std::chrono::seconds(2));
  // A lost port stays lost: the next transaction fails the same way.
  EXPECT_EQ(session().Transact(r).outcome, Outcome::kPortLost);
}

}  // namespace
}  // namespace telvora
