// Opening ports, the COM map and the port search, on real pseudo-terminals.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "link/commands.h"
#include "link/frame_log.h"
#include "link/port_diagnosis.h"
#include "link/port_search.h"
#include "session_fixture.h"
#include "tests/support/posix_process.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;
constexpr PasswordBytes kPassword{'5', '8', '0', '7'};

TEST(PortOpen, OpensAUnitsLineAndTellsWhyOthersDoNot) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  const auto opened = SerialTransport::Open(unit.DevicePath());
  EXPECT_TRUE(opened.transport);
  EXPECT_EQ(opened.problem, OpenProblem::kNone);
  const auto missing = SerialTransport::Open("/dev/telvora-no-such-device");
  EXPECT_EQ(missing.problem, OpenProblem::kMissing);
  EXPECT_FALSE(missing.transport);
  // A plain file is not a serial port: it opens, but its settings cannot be read, so it is
  // closed again for a reason of its own.
  const fs::path plain = fs::temp_directory_path() / "telvora-not-a-tty";
  std::ofstream(plain).put('x');
  const auto notTty = SerialTransport::Open(plain.string());
  EXPECT_EQ(notTty.problem, OpenProblem::kOther);
  EXPECT_FALSE(notTty.transport);
  SerialLine line;
  EXPECT_FALSE(line.Open(plain.string(), kBaudRate));
  EXPECT_FALSE(line.IsOpen());
  fs::remove(plain);
}

// A port is one process's alone, for root as well: a second opener in the middle of a transfer
// is turned away as busy before it touches the line, and the transfer goes on undisturbed.
TEST(PortOpen, ASecondOpenerIsToldThePortIsBusyAndTheFirstReadsOn) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  const BlockSpec numbers{0x0800, 1280, 256, 128, 5};
  std::vector<std::uint8_t> block(numbers.length);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 13 + 1);
  unit.WriteMemory(numbers.address, block);
  auto first = OpenSession(unit.DevicePath());
  ASSERT_TRUE(first);

  std::vector<OpenProblem> refusals;
  bool secondOpened = false;
  const BlockResult read = first->ReadBlock(numbers, kPassword, [&](int done, int) {
    if (done != 2) return;
    // Between two chunks of the first session's read: a second session and a bare line.
    const auto second = SerialTransport::Open(unit.DevicePath());
    secondOpened = secondOpened || second.transport != nullptr;
    refusals.push_back(second.problem);
    SerialLine line;
    secondOpened = secondOpened || line.Open(unit.DevicePath(), kBaudRate);
    refusals.push_back(line.LastOpenProblem());
  });
  EXPECT_FALSE(secondOpened);
  EXPECT_EQ(refusals, (std::vector<OpenProblem>{OpenProblem::kBusy, OpenProblem::kBusy}));
  EXPECT_EQ(read.outcome, Outcome::kDone);
  EXPECT_EQ(read.bytes, block);
  EXPECT_FALSE(first->transport().Lost());
  // And the first session goes on using the port afterwards.
  Request firmware;
  firmware.command = cmd::kFirmware;
  firmware.password = kPassword;
  EXPECT_EQ(first->Transact(firmware).outcome, Outcome::kDone);

  // Once the first lets go, the port is free for the next.
  first.reset();
  EXPECT_TRUE(OpenSession(unit.DevicePath()));
}

// Every open asks the driver to hand over each byte at once. A pseudo-terminal has no such
// setting: the refusal is tolerated, the port answers as before, and the log says so once.
TEST(PortOpen, AsksForLowLatencyAndWorksWhereTheDriverRefusesIt) {
  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  SerialLine line;
  ASSERT_TRUE(line.Open(unit.DevicePath(), kBaudRate));
  EXPECT_FALSE(line.LowLatency());
  line.Close();

  struct Notes final : FrameObserver {
    void OnFrame(const FrameRecord& record) override {
      const std::lock_guard lock(mutex);
      records.push_back(record);
    }
    std::mutex mutex;
    std::vector<FrameRecord> records;
  } notes;
  auto opened = SerialTransport::Open(unit.DevicePath());
  ASSERT_TRUE(opened.transport);
  EXPECT_FALSE(opened.transport->LowLatency());
  opened.transport->SetFrameObserver(&notes);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(opened.transport->Exchange(ProbeRequest(kPassword), {}).outcome, Outcome::kDone);
  }
  opened.transport.reset();
  const std::lock_guard lock(notes.mutex);
  const auto refused = std::ranges::count_if(
      notes.records, [](const FrameRecord& r) { return r.note == FrameNote::kLowLatencyRefused; });
  EXPECT_EQ(refused, 1);
  ASSERT_FALSE(notes.records.empty());
  EXPECT_EQ(notes.records.front().note, FrameNote::kLowLatencyRefused);
  EXPECT_EQ(notes.records.front().text, unit.DevicePath());
  EXPECT_NE(FormatFrameRecord(notes.records.front()).find(" -- "), std::string::npos);
}

TEST(PortMapTest, Arguments) {
  PortMap map;
  EXPECT_TRUE(map.SetFromArgument("7=/dev/ttyUSB3"));
  EXPECT_EQ(map.DeviceFor(6), "/dev/ttyUSB3");
  EXPECT_EQ(map.IndexOf("/dev/ttyUSB3"), 6);
  for (const char* bad : {"", "=x", "7=", "x=/dev/a", "0=/dev/a", "257=/dev/a", "7"}) {
    EXPECT_FALSE(map.SetFromArgument(bad)) << bad;
  }
}

TEST(PortMapTest, DefaultMapOrdersFamiliesThenNumbers) {
  const auto dir = fs::temp_directory_path() / ("telvora-dev-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"ttyS10", "ttyS2", "ttyACM0", "ttyUSB1", "ttyUSB0", "tty0", "null"}) {
    std::ofstream(dir / name).put('x');
  }
  PortMap map(dir.string());
  map.Rescan();
  const auto entries = map.Entries();
  const std::vector<std::string> expected = {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS2", "ttyS10"};
  ASSERT_EQ(entries.size(), expected.size());
  int number = 1;
  for (const std::string& name : expected) {
    EXPECT_EQ(entries.at(number), (dir / name).string()) << number;
    ++number;
  }
  map.Set(2, "/dev/explicit");
  EXPECT_EQ(map.DeviceFor(1), "/dev/explicit");
  fs::remove_all(dir);
}

// An adapter plugged in after start appears at the next rescan, and the search finds it.
TEST(PortMapTest, AnAdapterPluggedInLaterIsFound) {
  const auto dir = fs::temp_directory_path() / ("telvora-plug-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  PortMap map(dir.string());
  map.Rescan();
  EXPECT_TRUE(map.Entries().empty());

  UnitSimulator unit(FastUnit());
  ASSERT_TRUE(unit.Start());
  fs::create_symlink(unit.DevicePath(), dir / "ttyUSB0");
  map.Rescan();
  const SearchResult found = SearchPorts(map, kPassword, {}, {});
  EXPECT_EQ(found.portIndex, 0);
  EXPECT_TRUE(found.transport);
  fs::remove_all(dir);
}

// A fake device folder with udev's stable names: each adapter a file, its by-id and by-path
// names links to it.
class AdapterFolder {
 public:
  explicit AdapterFolder(const std::string& name)
      : root_(fs::temp_directory_path() / ("telvora-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(dev() / "serial" / "by-id");
    fs::create_directories(dev() / "serial" / "by-path");
  }
  ~AdapterFolder() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path dev() const { return root_ / "dev"; }
  fs::path memory() const { return root_ / "config" / "com-ports"; }
  // Plugs an adapter in as `tty`; `byId` or `byPath` may be empty.
  void Plug(const std::string& tty, const std::string& byId, const std::string& byPath) {
    std::ofstream(dev() / tty).put('x');
    if (!byId.empty()) fs::create_symlink("../../" + tty, dev() / "serial" / "by-id" / byId);
    if (!byPath.empty()) fs::create_symlink("../../" + tty, dev() / "serial" / "by-path" / byPath);
  }
  void Unplug(const std::string& tty) {
    fs::remove(dev() / tty);
    for (const char* kind : {"by-id", "by-path"}) {
      for (const auto& entry : fs::directory_iterator(dev() / "serial" / kind)) {
        if (fs::read_symlink(entry.path()).filename() == tty) fs::remove(entry.path());
      }
    }
  }
  std::string Device(const std::string& tty) const { return (dev() / tty).string(); }

 private:
  fs::path root_;
};

// Each adapter keeps its COM number, known by its stable name (or, without a serial number,
// by its USB socket), across unplugging, another device name and a restart; a new one gets
// the lowest number free, and --com still overrides.
TEST(PortMapTest, AnAdapterKeepsItsNumberAcrossUnpluggingAndAnotherDeviceName) {
  AdapterFolder folder("remembered");
  const std::string ftdi = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string prolific = "usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0";
  const std::string socket = "pci-0000:00:14.0-usb-0:3:1.0-port0";
  struct Step {
    const char* what;
    std::function<void()> act;
    std::map<int, std::string> expected;  // COM number -> tty
  };
  const std::vector<Step> steps = {
      {"two adapters, numbered in order",
       [&] {
         folder.Plug("ttyUSB0", ftdi, "");
         folder.Plug("ttyUSB1", prolific, "");
       },
       {{1, "ttyUSB0"}, {2, "ttyUSB1"}}},
      {"the first pulled out: its number stays its own",
       [&] { folder.Unplug("ttyUSB0"); },
       {{2, "ttyUSB1"}}},
      {"a new adapter without a serial number takes the lowest number free",
       [&] { folder.Plug("ttyUSB0", "", socket); },
       {{2, "ttyUSB1"}, {3, "ttyUSB0"}}},
      {"the first comes back under another name and gets its number back",
       [&] { folder.Plug("ttyUSB2", ftdi, ""); },
       {{1, "ttyUSB2"}, {2, "ttyUSB1"}, {3, "ttyUSB0"}}},
      {"the one without a serial number is known by its socket",
       [&] {
         folder.Unplug("ttyUSB0");
         folder.Plug("ttyUSB5", "", socket);
       },
       {{1, "ttyUSB2"}, {2, "ttyUSB1"}, {3, "ttyUSB5"}}},
  };
  for (const Step& step : steps) {
    step.act();
    // A map made afresh each time, as after a restart of the tool.
    PortMap map(folder.dev().string());
    map.SetMemoryFile(folder.memory());
    map.Rescan();
    std::map<int, std::string> got;
    for (const auto& [number, device] : map.Entries()) {
      got[number] = fs::path(device).filename().string();
    }
    EXPECT_EQ(got, step.expected) << step.what;
  }

  // --com overrides the remembered number; without a memory file nothing is remembered.
  PortMap map(folder.dev().string());
  map.SetMemoryFile(folder.memory());
  map.Rescan();
  ASSERT_TRUE(map.SetFromArgument("1=/dev/ttyS0"));
  EXPECT_EQ(map.DeviceFor(0), "/dev/ttyS0");
  EXPECT_EQ(map.DeviceFor(1), folder.Device("ttyUSB1"));
  PortMap forgetful(folder.dev().string());
  forgetful.Rescan();
  EXPECT_EQ(forgetful.DeviceFor(0), folder.Device("ttyUSB1"));
}

// The port list names an adapter by its stable name and socket; the checklist for a unit
// that stays silent tells a slow adapter's latency and the udev rule that lowers it.
TEST(PortDiagnosisTest, TheListAndTheChecklistTellAnAdaptersNamesAndLatency) {
  AdapterFolder folder("described");
  const std::string byId = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string socket = "pci-0000:00:14.0-usb-0:2:1.0-port0";
  folder.Plug("ttyUSB0", byId, socket);
  const fs::path timer =
      folder.dev().parent_path() / "sys" / "bus" / "usb-serial" / "devices" / "ttyUSB0";
  fs::create_directories(timer);
  const std::string device = folder.Device("ttyUSB0");
  const std::string rule =
      "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
      "ATTR{latency_timer}=\"1\"";
  struct Case {
    int latency;
    bool advised;
  };
  for (const Case c : {Case{16, true}, Case{1, false}}) {
    std::ofstream(timer / "latency_timer") << c.latency << "\n";
    PortMap map(folder.dev().string());
    map.Rescan();
    const std::vector<PortListEntry> entries = PortListEntries(map);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].text, "com1 – " + device + " (" + byId + "; " + socket + ")");
    EXPECT_NE(entries[0].tip.find("USB zásuvka " + socket), std::string::npos) << entries[0].tip;
    EXPECT_NE(entries[0].tip.find("latence adaptéru " + std::to_string(c.latency) + " ms"),
              std::string::npos)
        << entries[0].tip;
    const PortAttempt silent{device, OpenProblem::kNone};
    const std::string checklist = PortChecklist(std::span(&silent, 1), map.DeviceFolder());
    EXPECT_EQ(checklist.find(rule) != std::string::npos, c.advised) << checklist;
    EXPECT_EQ(checklist.find(device + " předává přijatá data až po 16 ms") != std::string::npos,
              c.advised)
        << checklist;
  }
}

TEST(PortSearchTest, FindsTheUnitAtCom3AndNeverTouchesCom4) {
  UnitSimulator unit(FastUnit());
  UnitSimulator silent(FastUnit());
  UnitSimulator beyond(FastUnit());
  ASSERT_TRUE(unit.Start() && silent.Start() && beyond.Start());
  silent.InjectNext(SimFault::Silent(), 100);
  PortMap map("/nonexistent");
  map.Set(1, "/dev/telvora-missing");  // does not open: the short step
  map.Set(2, silent.DevicePath());     // opens, never answers: the probe's wait
  map.Set(3, unit.DevicePath());
  map.Set(4, beyond.DevicePath());
  std::vector<int> steps;
  const auto start = std::chrono::steady_clock::now();
  const SearchResult found =
      SearchPorts(map, kPassword, [&](int index) { steps.push_back(index); }, {});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(found.portIndex, 2);
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(beyond.RequestCount(), 0U);
  EXPECT_EQ(silent.RequestCount(), 1U);
  ASSERT_EQ(unit.Requests().size(), 1U);
  EXPECT_EQ(unit.Requests()[0].header.command, cmd::kFirmware);
  // Three hundredths for the missing port, a tenth for the silent one.
  EXPECT_GE(took, kFailedOpenStep + kProbeWait);
}

// Only numbers with a device are asked, and never COM256: with none the search ends at once.
TEST(PortSearchTest, AsksOnlyNumbersWithADeviceUpToCom255) {
  struct Case {
    std::string name;
    std::vector<int> mapped;  // COM numbers given a device that does not open
    std::vector<int> steps;   // the port indices asked, in order
  };
  const Case cases[] = {
      {"no device at all", {}, {}},
      {"a device at COM256 only", {256}, {}},
      {"scattered devices", {200, 7, 3, 256}, {2, 6, 199}},
  };
  for (const Case& c : cases) {
    PortMap map("/nonexistent");
    for (int number : c.mapped) map.Set(number, "/dev/telvora-missing-" + std::to_string(number));
    std::vector<int> steps;
    const SearchResult found =
        SearchPorts(map, kPassword, [&](int index) { steps.push_back(index); }, {});
    EXPECT_EQ(found.portIndex, -1) << c.name;
    EXPECT_FALSE(found.cancelled) << c.name;
    EXPECT_EQ(steps, c.steps) << c.name;
    EXPECT_EQ(found.attempts.size(), c.steps.size()) << c.name;
  }
}

TEST(PortSearchTest, StopEndsTheSearchAtOnce) {
  PortMap map("/nonexistent");
  for (int number = 1; number <= 10; ++number) {
    map.Set(number, "/dev/telvora-missing-" + std::to_string(number));
  }
  std::stop_source stop;
  int last = -1;
  const SearchResult found = SearchPorts(
      map, kPassword,
      [&](int index) {
        last = index;
        if (index == 3) stop.request_stop();
      },
      stop.get_token());
  EXPECT_TRUE(found.cancelled);
  EXPECT_EQ(found.portIndex, -1);
  EXPECT_EQ(last, 3);
}

// Root may open a port another has taken exclusively: the tests of exclusive access run their
// bodies as an ordinary user.
TEST(PortOpen, CloseAndReopenAtOnceAsAnOrdinaryUser) {
  const int code = AsOrdinaryUser([] {
    UnitSimulator unit(FastUnit());
    if (!unit.Start()) return 10;
    Request firmware;
    firmware.command = cmd::kFirmware;
    firmware.password = kPassword;
    for (int round = 0; round < 5; ++round) {
      auto session = OpenSession(unit.DevicePath());
      if (!session) return 20 + round;
      if (session->Transact(firmware).outcome != Outcome::kDone) return 30 + round;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace telvora
