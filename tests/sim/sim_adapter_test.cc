// The USB adapters between the simulated line and the tool: when each chip hands the unit's
// bytes on (on a clock the test sets), and a whole configuration read through each of them.
#include "tools/sim_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/config_blocks.h"
#include "link/serial_transport.h"
#include "link/session.h"
#include "tests/support/fast_unit.h"
#include "tools/unit_simulator.h"

namespace telvora {
namespace {

using Clock = AdapterHold::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// `count` bytes, one every `spacing` after `start` (the first at start + spacing), taken in,
// then released at every 100 µs step: the release time of each byte, from the epoch.
std::vector<microseconds> ReleaseTimes(UsbAdapter adapter, int count, microseconds spacing,
                                       microseconds start = microseconds{0}) {
  const Clock::time_point epoch{};
  AdapterHold hold(adapter, epoch);
  std::vector<microseconds> released;
  std::vector<std::uint8_t> out;
  int taken = 0;
  for (microseconds now{0}; now <= microseconds{200'000}; now += microseconds{100}) {
    while (taken < count && start + spacing * (taken + 1) <= now) {
      hold.Take(static_cast<std::uint8_t>(taken), epoch + start + spacing * (taken + 1));
      ++taken;
    }
    const std::size_t before = out.size();
    hold.Release(epoch + now, out);
    for (std::size_t i = before; i < out.size(); ++i) {
      EXPECT_EQ(out[i], static_cast<std::uint8_t>(i)) << "bytes out of order";
      released.push_back(now);
    }
    if (taken == count && hold.Empty()) break;
  }
  return released;
}

TEST(SimAdapter, EachChipHandsOnTheUnitsBytesAtItsOwnTimes) {
  // 19200 Bd: a byte every 520.8 µs, rounded here to 500 µs.
  const microseconds byte{500};
  struct Case {
    const char* name;
    UsbAdapter adapter;
    int count;
    // byte index -> when it reaches the tool, for the bytes the case looks at
    std::vector<std::pair<int, microseconds>> at;
  };
  const std::vector<Case> cases = {
      // A short reply waits for the latency timer, started by its first byte.
      {"ftdi short",
       UsbAdapter::kFtdi,
       17,
       {{0, microseconds{16'500}}, {16, microseconds{16'500}}}},
      // At 1 ms each packet takes the two or three bytes that came meanwhile.
      {"ftdi-low short",
       UsbAdapter::kFtdiLowLatency,
       17,
       {{0, microseconds{1'500}}, {2, microseconds{1'500}}, {3, microseconds{3'000}}}},
      // At the line's speed 16 ms gather 33 bytes, never the 62 of a full packet: each packet
      // waits for the timer.
      {"ftdi long",
       UsbAdapter::kFtdi,
       80,
       {{0, microseconds{16'500}}, {32, microseconds{16'500}}, {33, microseconds{33'000}}}},
      // Each 1 ms frame takes what has come since the last.
      {"cdc frames",
       UsbAdapter::kCdc,
       5,
       {{0, microseconds{1'000}}, {1, microseconds{1'000}}, {2, microseconds{2'000}}}},
      {"ch340 frames",
       UsbAdapter::kCh340,
       5,
       {{0, microseconds{1'000}}, {1, microseconds{1'000}}, {4, microseconds{3'000}}}},
  };
  for (const Case& c : cases) {
    const std::vector<microseconds> times = ReleaseTimes(c.adapter, c.count, byte);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(c.count)) << c.name;
    for (const auto& [index, when] : c.at) {
      EXPECT_EQ(times[static_cast<std::size_t>(index)], when) << c.name << " byte " << index;
    }
  }
}

TEST(SimAdapter, PacketsKeepTheirSizes) {
  // Bytes that come all at once: FTDI packets of 62, CH340 packets of 32 one frame apart,
  // CDC all in one frame.
  const microseconds burst{1};
  const std::vector<microseconds> ftdi = ReleaseTimes(UsbAdapter::kFtdi, 130, burst);
  ASSERT_EQ(ftdi.size(), 130U);
  EXPECT_EQ(ftdi[61], ftdi[0]);
  EXPECT_EQ(ftdi[123], ftdi[62]);
  // The last 6 bytes fill no packet: they wait for the timer.
  EXPECT_GE(ftdi[124], microseconds{16'000});

  const std::vector<microseconds> ch340 = ReleaseTimes(UsbAdapter::kCh340, 70, burst);
  ASSERT_EQ(ch340.size(), 70U);
  EXPECT_EQ(ch340[31], microseconds{1'000});
  EXPECT_EQ(ch340[32], microseconds{2'000});
  EXPECT_EQ(ch340[63], microseconds{2'000});
  EXPECT_EQ(ch340[64], microseconds{3'000});

  const std::vector<microseconds> cdc = ReleaseTimes(UsbAdapter::kCdc, 200, burst);
  ASSERT_EQ(cdc.size(), 200U);
  EXPECT_EQ(cdc[199], microseconds{1'000});
}

TEST(SimAdapter, NamesAsTheSimulatorTakesThem) {
  for (const UsbAdapter a : {UsbAdapter::kNone, UsbAdapter::kFtdi, UsbAdapter::kFtdiLowLatency,
                             UsbAdapter::kCh340, UsbAdapter::kCdc}) {
    EXPECT_EQ(UsbAdapterNamed(UsbAdapterName(a)), a);
  }
  EXPECT_EQ(UsbAdapterNamed("ftdi-low"), UsbAdapter::kFtdiLowLatency);
  EXPECT_FALSE(UsbAdapterNamed("pl2303"));
  EXPECT_FALSE(UsbAdapterNamed(""));
}

// Every byte of a whole configuration comes through each chip, whole and in order; the
// unpaced line hands over whole replies at once, so the chips' packet sizes all come into play.
TEST(SimAdapter, AWholeConfigurationReadsThroughEachChip) {
  for (const UsbAdapter adapter :
       {UsbAdapter::kFtdi, UsbAdapter::kFtdiLowLatency, UsbAdapter::kCh340, UsbAdapter::kCdc}) {
    UnitSimulatorOptions options = FastUnit();
    options.adapter = adapter;
    UnitSimulator unit(options);
    ASSERT_TRUE(unit.Start());
    auto opened = SerialTransport::Open(unit.DevicePath());
    ASSERT_TRUE(opened.transport);
    LinkSession session(std::move(opened.transport));
    const PasswordBytes password{'5', '8', '0', '7'};
    for (const BlockDescriptor* block : kConfigBlocks) {
      const BlockSpec spec = block->Spec();
      const auto read = session.ReadBlock(spec, password);
      ASSERT_TRUE(read.ok()) << UsbAdapterName(adapter);
      EXPECT_EQ(read.bytes, unit.ReadMemory(spec.address, spec.length)) << UsbAdapterName(adapter);
    }
    EXPECT_TRUE(unit.WaitUntilIdle(milliseconds{20'000}));
  }
}

}  // namespace
}  // namespace telvora
