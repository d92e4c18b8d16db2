// A long run of block reads against a unit whose replies go wrong now and then: whatever the
// line does, a block the session accepts must be the unit's memory, every fault must end the
// way it should, and no read may hang. TELVORA_SOAK_TRANSACTIONS runs a longer soak,
// TELVORA_SOAK_SEED another sequence.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "link/commands.h"
#include "session_fixture.h"

namespace telvora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

enum class Fault {
  kNone,
  kNoise,
  kBadHeaderChecksum,
  kBadPayloadChecksum,
  kForeignBefore,
  kForeignInstead,
  kNoticeInstead,
  kSilence,
  kShortPause,
  kLongPause,
  kShortAnswer,
  kHangUp,
};

struct FaultPlan {
  Fault fault;
  const char* name;
  // Share among the faulty replies; the faults that cost a wait are kept rarer so the soak
  // spends its time on transactions rather than on time-outs.
  int weight;
  Outcome expected;
};

constexpr std::array<FaultPlan, 12> kPlans{{
    {Fault::kNone, "none", 0, Outcome::kDone},
    {Fault::kNoise, "noise", 16, Outcome::kDone},
    // A damaged answer is asked for again, and the unit answers the second time.
    {Fault::kBadHeaderChecksum, "bad header sum", 5, Outcome::kDone},
    {Fault::kBadPayloadChecksum, "bad payload sum", 5, Outcome::kDone},
    {Fault::kForeignBefore, "foreign before", 16, Outcome::kDone},
    {Fault::kForeignInstead, "foreign instead", 5, Outcome::kNoReply},
    {Fault::kNoticeInstead, "notice instead", 5, Outcome::kNoReply},
    {Fault::kSilence, "silence", 5, Outcome::kNoReply},
    {Fault::kShortPause, "pause < 300 ms", 16, Outcome::kDone},
    {Fault::kLongPause, "pause > 300 ms", 1, Outcome::kDone},
    {Fault::kShortAnswer, "short answer", 16, Outcome::kBadReply},
    {Fault::kHangUp, "hang-up", 10, Outcome::kPortLost},
}};

constexpr std::array<Outcome, 6> kOutcomes{Outcome::kDone,      Outcome::kRefused,
                                           Outcome::kNoReply,   Outcome::kBadReply,
                                           Outcome::kCancelled, Outcome::kPortLost};
constexpr std::array<const char*, 6> kOutcomeNames{"done",      "refused",   "no reply",
                                                   "bad reply", "cancelled", "port lost"};

std::size_t OutcomeIndex(Outcome o) {
  for (std::size_t i = 0; i < kOutcomes.size(); ++i) {
    if (kOutcomes[i] == o) return i;
  }
  return 0;
}

// A pattern with no period shorter than the memory, so that a chunk from the wrong address
// never looks right.
Bytes Pattern() {
  Bytes memory(kSimMemorySize);
  for (std::size_t i = 0; i < memory.size(); ++i) {
    memory[i] = static_cast<std::uint8_t>(i * 197 + (i >> 8) * 13 + (i >> 13) + 0x5B);
  }
  return memory;
}

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

class Unit {
 public:
  explicit Unit(const Bytes& memory) {
    sim_ = std::make_unique<UnitSimulator>(FastUnit());
    std::string problem;
    started_ = sim_->Start(&problem);
    EXPECT_TRUE(started_) << problem;
    if (!started_) return;
    sim_->WriteMemory(0, memory);
    session_ = OpenSession(sim_->DevicePath());
    EXPECT_TRUE(session_);
  }
  ~Unit() {
    session_.reset();
    sim_->Stop();
  }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  bool ok() const { return started_ && session_ != nullptr; }
  UnitSimulator& sim() { return *sim_; }
  LinkSession& session() { return *session_; }

 private:
  std::unique_ptr<UnitSimulator> sim_;
  std::unique_ptr<LinkSession> session_;
  bool started_ = false;
};

TEST(LinkSoak, FaultyRepliesNeverYieldAWrongBlockAndEachEndsAsItShould) {
  const std::uint64_t transactions = EnvNumber("TELVORA_SOAK_TRANSACTIONS", 10000);
  const std::uint64_t seed = EnvNumber("TELVORA_SOAK_SEED", 20240611);
  // Far above a healthy unpaced reply's few milliseconds, so only a fault runs into it.
  const milliseconds waitLimit{static_cast<long>(EnvNumber("TELVORA_SOAK_WAIT_MS", 200))};
  constexpr int kFaultEvery = 20;  // one faulty reply in each run of twenty: 5 %
  std::mt19937_64 random(seed);
  const Bytes memory = Pattern();
  const PasswordBytes password{'5', '8', '0', '7'};

  std::vector<int> weights;
  for (const FaultPlan& p : kPlans) weights.push_back(p.weight);
  std::discrete_distribution<std::size_t> pickFault(weights.begin(), weights.end());

  std::array<std::array<std::uint64_t, kOutcomes.size()>, kPlans.size()> table{};
  std::array<steady_clock::duration, kPlans.size()> spent{};
  std::array<std::uint64_t, kPlans.size()> retried{};
  std::uint64_t wrongBlocks = 0;
  std::uint64_t unexpected = 0;
  std::uint64_t reopened = 0;
  auto longest = steady_clock::duration::zero();

  auto unit = std::make_unique<Unit>(memory);
  ASSERT_TRUE(unit->ok());
  const auto soakStart = steady_clock::now();
  std::size_t faultSlot = 0;
  const char* previous = "start";
  for (std::uint64_t n = 0; n < transactions; ++n) {
    if (n % kFaultEvery == 0) faultSlot = random() % kFaultEvery;
    const FaultPlan& plan = kPlans[n % kFaultEvery == faultSlot ? pickFault(random) : 0];

    const auto length = static_cast<std::uint32_t>(1 + random() % 200);
    const auto address = static_cast<std::uint32_t>(random() % (kSimMemorySize - length));
    // The seconds-change time-out of 1 can end at once when the clock's second turns over, so
    // the wait is bounded by `waitLimit` with the next second as the outer limit.
    BlockSpec spec{address, length, kReadChunk, kWriteChunk, 2};
    spec.waitLimit = waitLimit;
    UnitSimulator& sim = unit->sim();
    switch (plan.fault) {
      case Fault::kNone:
        break;
      case Fault::kNoise:
        sim.InjectNext(SimFault::Noise(1 + random() % 40));
        break;
      case Fault::kBadHeaderChecksum:
        sim.InjectNext(SimFault::BadHeaderChecksum());
        break;
      case Fault::kBadPayloadChecksum:
        sim.InjectNext(SimFault::BadPayloadChecksum());
        break;
      case Fault::kForeignBefore:
        sim.InjectNext(SimFault::ForeignFrameBefore());
        break;
      case Fault::kForeignInstead:
        sim.InjectNext(SimFault::ForeignFrameInstead());
        break;
      case Fault::kNoticeInstead:
        sim.InjectNext(SimFault::NoticeInstead("SIGNAL LOST"));
        break;
      case Fault::kSilence:
        sim.InjectNext(SimFault::Silent());
        break;
      case Fault::kShortPause:
        sim.InjectNext(SimFault::PauseInFrame(1 + random() % (kHeaderSectionSize + length),
                                              milliseconds(10 + random() % 70)));
        break;
      case Fault::kLongPause:
        // Waits past the pause, so that the rest of the frame comes while the session waits.
        spec.waitLimit = milliseconds{600};
        sim.InjectNext(SimFault::PauseInFrame(1 + random() % (kHeaderSectionSize + length),
                                              milliseconds(350)));
        break;
      case Fault::kShortAnswer:
        sim.InjectNext(SimFault::ShortAnswer(random() % length));
        break;
      case Fault::kHangUp:
        sim.InjectNext(SimFault::HangUp());
        break;
    }

    const std::uint64_t retriesBefore = unit->session().Retries();
    const auto start = steady_clock::now();
    const BlockResult result = unit->session().ReadBlock(spec, password);
    const auto took = steady_clock::now() - start;
    const auto planIndex = static_cast<std::size_t>(&plan - kPlans.data());
    retried[planIndex] += unit->session().Retries() - retriesBefore;
    ++table[planIndex][OutcomeIndex(result.outcome)];
    spent[planIndex] += took;
    longest = std::max(longest, took);

    if (result.ok() &&
        result.bytes != Bytes(memory.begin() + address, memory.begin() + address + length)) {
      ++wrongBlocks;
      ADD_FAILURE() << "wrong block accepted at " << address << "+" << length << " after "
                    << plan.name;
    }
    if (result.outcome != plan.expected && ++unexpected <= 10) {
      ADD_FAILURE() << "transaction " << n << " (" << plan.name << ", " << address << "+" << length
                    << ") ended " << kOutcomeNames[OutcomeIndex(result.outcome)] << " after "
                    << previous;
    }
    // No wait lasts past the 1 s time-out by much, and a vanished unit ends it at once.
    EXPECT_LT(took,
              plan.fault == Fault::kHangUp ? std::chrono::seconds(1) : std::chrono::seconds(3))
        << plan.name;

    previous = plan.name;
    if (plan.fault == Fault::kHangUp) {
      unit.reset();
      unit = std::make_unique<Unit>(memory);
      ASSERT_TRUE(unit->ok());
      ++reopened;
    } else if (plan.fault != Fault::kNone) {
      // A paused reply still on its way would delay the next one behind it.
      ASSERT_TRUE(unit->sim().WaitUntilIdle(std::chrono::seconds(3)));
    }
  }
  const auto total = steady_clock::now() - soakStart;

  std::printf("\n%-16s", "fault");
  for (const char* name : kOutcomeNames) std::printf("%10s", name);
  std::printf("%10s %10s %12s\n", "expected", "retries", "mean ms");
  for (std::size_t i = 0; i < kPlans.size(); ++i) {
    std::uint64_t count = 0;
    std::printf("%-16s", kPlans[i].name);
    for (std::uint64_t c : table[i]) {
      std::printf("%10llu", static_cast<unsigned long long>(c));
      count += c;
    }
    const double ms = std::chrono::duration<double, std::milli>(spent[i]).count();
    std::printf("%10s %10llu %12.2f\n", kOutcomeNames[OutcomeIndex(kPlans[i].expected)],
                static_cast<unsigned long long>(retried[i]),
                count ? ms / static_cast<double>(count) : 0.0);
  }
  std::printf(
      "transactions %llu, wrong blocks accepted %llu, unexpected outcomes %llu, "
      "reopened %llu, longest %.0f ms, total %.1f s\n",
      static_cast<unsigned long long>(transactions), static_cast<unsigned long long>(wrongBlocks),
      static_cast<unsigned long long>(unexpected), static_cast<unsigned long long>(reopened),
      std::chrono::duration<double, std::milli>(longest).count(),
      std::chrono::duration<double>(total).count());
  EXPECT_EQ(wrongBlocks, 0U);
  EXPECT_EQ(unexpected, 0U);
}

// Whole configurations written and read back over a line that spoils two bytes a second of what
// the unit sends: the figure of transfers that succeed is printed; a transfer that reports
// success with other bytes than the unit's is never allowed. TELVORA_NOISY_ROUNDS runs more
// rounds, TELVORA_NOISY_RATE another count of spoilt bytes a second.
TEST(LinkSoak, WholeConfigurationsThroughANoisyLineAreNeverWrong) {
  const std::uint64_t rounds = EnvNumber("TELVORA_NOISY_ROUNDS", 10);
  const std::uint64_t rate = EnvNumber("TELVORA_NOISY_RATE", 2);
  std::mt19937_64 random(EnvNumber("TELVORA_SOAK_SEED", 20240611));
  const PasswordBytes password{'5', '8', '0', '7'};
  // The three configuration blocks, as the block recipe moves them.
  const std::array<BlockSpec, 3> blocks{{
      {0x0400, 690, kReadChunk, kWriteChunk, 3},
      {0x0800, 1280, kReadChunk, kWriteChunk, 5},
      {0x4000, 128, kReadChunk, kWriteChunk, 3},
  }};
  Unit unit(Pattern());
  ASSERT_TRUE(unit.ok());
  // Every byte the unit sends from now on may be spoilt, whatever the request.
  unit.sim().InjectNext(SimFault::LineNoise(rate), std::numeric_limits<std::uint64_t>::max() / 2);

  std::uint64_t writesDone = 0;
  std::uint64_t readsDone = 0;
  std::uint64_t wrong = 0;
  const std::uint64_t retriesBefore = unit.session().Retries();
  for (std::uint64_t round = 0; round < rounds; ++round) {
    std::vector<Bytes> written;
    bool allWritten = true;
    for (const BlockSpec& spec : blocks) {
      Bytes bytes(spec.length);
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
      const BlockResult w = unit.session().WriteBlock(spec, bytes, password);
      allWritten = allWritten && w.ok();
      if (w.ok() && unit.sim().ReadMemory(spec.address, spec.length) != bytes) {
        ++wrong;
        ADD_FAILURE() << "round " << round << ": a write at " << spec.address
                      << " reported done but the unit holds other bytes";
      }
      written.push_back(std::move(bytes));
      // A transfer that gave up may leave the unit still answering.
      ASSERT_TRUE(unit.sim().WaitUntilIdle(std::chrono::seconds(3)));
    }
    writesDone += allWritten ? 1 : 0;
    bool allRead = true;
    for (const BlockSpec& spec : blocks) {
      const BlockResult r = unit.session().ReadBlock(spec, password);
      allRead = allRead && r.ok();
      if (r.ok() && r.bytes != unit.sim().ReadMemory(spec.address, spec.length)) {
        ++wrong;
        ADD_FAILURE() << "round " << round << ": a read at " << spec.address
                      << " reported done with bytes the unit does not hold";
      }
      ASSERT_TRUE(unit.sim().WaitUntilIdle(std::chrono::seconds(3)));
    }
    readsDone += allRead ? 1 : 0;
  }
  const LinkCounters counters = unit.session().transport().Counters();
  std::printf(
      "\nnoisy line, %llu spoilt bytes a second: whole writes %llu of %llu, whole reads %llu of "
      "%llu, requests sent again %llu, frames dropped %llu, stray bytes %llu, wrong %llu\n",
      static_cast<unsigned long long>(rate), static_cast<unsigned long long>(writesDone),
      static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(readsDone),
      static_cast<unsigned long long>(rounds),
      static_cast<unsigned long long>(unit.session().Retries() - retriesBefore),
      static_cast<unsigned long long>(counters.DroppedTotal()),
      static_cast<unsigned long long>(counters.strayBytes), static_cast<unsigned long long>(wrong));
  EXPECT_EQ(wrong, 0U);
}

}  // namespace
}  // namespace telvora
