// Settings files on a real file system: whole files only, and no save that destroys a good file.
#include "configuration/settings_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/memory_controls.h"
#include "resources/strings.h"
#include "tests/support/posix_process.h"

namespace telvora {
namespace {

namespace fs = std::filesystem;

// Exit code of a child that could not give up root's right to ignore permissions.
constexpr int kNotUnprivileged = 77;
// Serves as both the group id and the user id that a root child switches to in RunInChild, so one
// value covers setgid and setuid.
constexpr uid_t kNobody = 65534;

// Runs `body` in a child process and returns its exit code (-1 when it did not exit). With
// `unprivileged`, a root child first becomes nobody so that permission bits hold for it.
int RunInChild(bool unprivileged, const std::function<int()>& body) {
  // The child runs body and leaves with _exit, so it never returns into the test framework's flow
  // and skips the parent's atexit handlers and stream flushes; the parent only waits for it.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only a root child gives up its rights; a non-root child is already bound by permission bits
    // and runs body as it is.
    if (unprivileged && ::geteuid() == 0) {
      // The order matters: supplementary groups and the group go first, because after setuid to a
      // non-root id the process could no longer change them. Any failure ends the child with
      // kNotUnprivileged, so the caller can skip the test instead of failing it.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(kNotUnprivileged);
      }
    }
    ::_exit(body());
  }
  int status = 0;
  // A failed fork (pid < 0) and a wait that returns another pid both give -1, the same value as a
  // child killed by a signal.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  // Only a normal exit yields a code, and WEXITSTATUS keeps the low 8 bits only, which is why
  // bodies return small values such as enum numbers or 100.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives a whole image with every byte set to value; tests compare a loaded image with Filled(x) to
// tell which save survived.
SettingsImage Filled(std::uint8_t value) {
  SettingsImage image;
  image.fill(value);
  return image;
}

// Reads the file as stored, with no size check, so tests see its length and byte placement apart
// from LoadSettingsFile; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadRaw(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file and writes size copies of value; used to plant files of a chosen
// size and fake leftover temporaries.
void WriteRaw(const fs::path& path, std::size_t size, std::uint8_t value) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes(size, static_cast<char>(value));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets a fresh folder of its own under the system temp folder, which is removed again
// after the test.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string
    // whose buffer is passed in.
    std::string pattern = (fs::temp_directory_path() / "telvora-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Children that run as nobody must be able to reach the folders inside.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }

  // Tests can leave folders without write permission (for example 0555). Owner rights are added
  // back to every folder first, because remove_all cannot delete entries inside a folder it cannot
  // write. The error_code overloads keep the cleanup from throwing.
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root_, ec)) {
      if (e.is_directory(ec)) {
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(root_, ec);
  }

  // The names are sorted so that comparisons with expected lists do not depend on the order the
  // directory returns them in.
  std::vector<std::string> Entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
};

TEST_F(SettingsFileTest, SavedPagesComeBackByteForByte) {
  MemoryControls basicPage;
  SetBasicDefaults(basicPage);
  // The name has non-ASCII letters, so the round trip also covers text that is not plain ASCII.
  basicPage.SetText(1058, u"Chata Bělá");
  BasicBlock basic;
  ASSERT_TRUE(GatherBasicBlock(basicPage, basic).empty());

  NumberBlock numbers;
  SetNumberDefaults(numbers);
  std::vector<std::u16string> rows = DefaultNumberRows();
  rows[0] = u"+420777000111";
  GatherNumbers(rows, numbers);

  MemoryControls internetPage;
  internetPage.SetText(1184, u"Telvora");
  internetPage.SetText(1033, u"relay.example");
  InternetBlock internet;
  GatherInternetBlock(internetPage, internet);

  const SettingsImage image = ComposeSettings(basic, numbers, internet);
  const fs::path path = root_ / "chata.cfg";
  const SettingsFileStatus saved = SaveSettingsFile(path, image);
  ASSERT_TRUE(saved.ok()) << saved.message;

  const std::vector<std::uint8_t> raw = ReadRaw(path);
  // 2098 = 690 basic + 1280 numbers + 128 internet, which matches the offsets 690 and 1970 checked
  // below.
  ASSERT_EQ(raw.size(), 2098u);
  EXPECT_TRUE(std::equal(basic.bytes.begin(), basic.bytes.end(), raw.begin()));
  EXPECT_TRUE(std::equal(numbers.bytes.begin(), numbers.bytes.end(), raw.begin() + 690));
  EXPECT_TRUE(std::equal(internet.bytes.begin(), internet.bytes.end(), raw.begin() + 1970));
  // Only the target is left: the save's temporary file was renamed into place, not left beside it.
  EXPECT_EQ(Entries(root_), std::vector<std::string>{"chata.cfg"});

  const SettingsLoad loaded = LoadSettingsFile(path);
  ASSERT_TRUE(loaded.status.ok()) << loaded.status.message;
  ASSERT_TRUE(loaded.image.has_value());
  BasicBlock basic2;
  NumberBlock numbers2;
  InternetBlock internet2;
  SplitSettings(*loaded.image, basic2, numbers2, internet2);
  EXPECT_EQ(basic2, basic);
  EXPECT_EQ(numbers2, numbers);
  EXPECT_EQ(internet2, internet);
}

TEST_F(SettingsFileTest, FilesThatAreNotExactlyOneSettingsImageAreRefused) {
  // The sizes are empty, one byte, each block boundary (690 and 1970), one under and one over
  // 2098, and twice 2098 (4196). So neither a prefix nor a longer file passes.
  for (const std::size_t size : {0, 1, 690, 1970, 2097, 2099, 4196}) {
    SCOPED_TRACE(size);
    const fs::path path = root_ / "odd.cfg";
    // The same path is reused each round; WriteRaw truncates it to the new size.
    WriteRaw(path, size, 0x41);
    const SettingsLoad loaded = LoadSettingsFile(path);
    EXPECT_EQ(loaded.status.error, SettingsFileError::kWrongSize);
    EXPECT_FALSE(loaded.image.has_value());
    // The message has to carry both the actual size and the expected 2098.
    EXPECT_NE(loaded.status.message.find(std::to_string(size)), std::string::npos)
        << loaded.status.message;
    EXPECT_NE(loaded.status.message.find("2098"), std::string::npos);
  }
}

TEST(SettingsImage, BytesInMemoryMakeAnImageOnlyWhenThereAreExactly2098) {
  // One byte more than an image, filled with i*7 (wrapping at 256), so a shifted or reordered copy
  // would not compare equal.
  std::vector<std::uint8_t> bytes(kSettingsFileSize + 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  const std::span<const std::uint8_t> all(bytes);
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, kSettingsFileSize - 1, kSettingsFileSize + 1}) {
    // Every length except kSettingsFileSize is refused, including the buffer that is one byte too
    // long.
    EXPECT_FALSE(ParseSettingsImage(all.first(size)).has_value()) << size;
  }
  const auto image = ParseSettingsImage(all.first(kSettingsFileSize));
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(std::equal(image->begin(), image->end(), bytes.begin()));
}

// An image is put together block by block in the file's order, each block at its place, and
// taken apart the same way; a block that cannot be had leaves no image at all.
TEST(SettingsImage, ComposedBlockByBlockAndTakenApartAtTheFilesPlaces) {
  // Records the block names the callback is asked for, in the order it is asked.
  std::vector<std::string_view> asked;
  const std::optional<SettingsImage> image =
      ComposeSettings([&asked](const BlockDescriptor& block, std::span<std::uint8_t> part) {
        asked.push_back(block.name);
        EXPECT_EQ(part.size(), block.size) << block.name;
        // Each block is filled with its 1-based call number, so the marks 1, 2 and 3 show where
        // each block landed in the image.
        std::ranges::fill(part, static_cast<std::uint8_t>(asked.size()));
        return true;
      });
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(asked, (std::vector<std::string_view>{kBasicBlock.name, kNumberBlock.name,
                                                  kInternetBlock.name}));
  // Basic 690 bytes, numbers 1280, internet 128, with nothing between them.
  struct Place {
    std::size_t from, to;
    std::uint8_t mark;
  };
  // Traced: basic is mark 1 over [0,690), numbers mark 2 over [690,1970), internet mark 3 over
  // [1970,2098). Any gap or overlap would break one of the all_of checks.
  for (const Place& p : {Place{0, 690, 1}, Place{690, 1970, 2}, Place{1970, 2098, 3}}) {
    EXPECT_TRUE(std::all_of(image->begin() + static_cast<std::ptrdiff_t>(p.from),
                            image->begin() + static_cast<std::ptrdiff_t>(p.to),
                            [&p](std::uint8_t b) { return b == p.mark; }))
        << p.from;
  }
  // SettingsPart gives a view into the image itself: its data pointer is the image's own storage
  // at offset 690.
  EXPECT_EQ(SettingsPart<kNumberBlock>(*image).data(), image->data() + 690);
  EXPECT_EQ(SettingsPart(*image, kInternetBlock).size(), 128U);

  BasicBlock basic;
  NumberBlock numbers;
  InternetBlock internet;
  SplitSettings(*image, basic, numbers, internet);
  // Splitting and composing again gives the same image, so split and compose use the same places.
  EXPECT_EQ(ComposeSettings(basic, numbers, internet), *image);
  EXPECT_EQ(numbers.bytes.front(), 2);
  EXPECT_EQ(internet.bytes.back(), 3);

  asked.clear();
  // A callback that fails for the number block makes ComposeSettings return no image at all.
  EXPECT_FALSE(ComposeSettings([&asked](const BlockDescriptor& block, std::span<std::uint8_t>) {
                 asked.push_back(block.name);
                 return block.name != kNumberBlock.name;
               }).has_value());
  // The internet block is not asked for once the numbers are missing.
  EXPECT_EQ(asked, (std::vector<std::string_view>{kBasicBlock.name, kNumberBlock.name}));
}

TEST_F(SettingsFileTest, MissingFileAndFolderAreRefused) {
  const SettingsLoad missing = LoadSettingsFile(root_ / "none.cfg");
  EXPECT_EQ(missing.status.error, SettingsFileError::kCannotOpen);
  EXPECT_FALSE(missing.image.has_value());
  EXPECT_NE(missing.status.message.find("none.cfg"), std::string::npos);
  // The reason is Czech, not the C library's English.
  EXPECT_NE(missing.status.message.find(String(kStrErrMissing)), std::string::npos)
      << missing.status.message;
  EXPECT_EQ(missing.status.message.find(std::strerror(ENOENT)), std::string::npos);

  // On this system a folder is refused as kNotAFile, not as a failed open.
  const SettingsLoad folder = LoadSettingsFile(root_);
  EXPECT_EQ(folder.status.error, SettingsFileError::kNotAFile);
  EXPECT_FALSE(folder.image.has_value());
}

// A pipe would hold the open until some writer came; a socket cannot be opened; a device is
// not a file. Each is refused at once, naming the file.
TEST_F(SettingsFileTest, PipesSocketsAndDevicesAreRefusedWithoutWaiting) {
  const fs::path fifo = root_ / "pipe.cfg";
  // Opening a FIFO for reading while no writer exists would block, so this entry would hang a
  // loader that opens before it checks the file type.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socketPath = root_ / "socket.cfg";
  // The listener stays open through the whole loop and is closed only at the end.
  const int listener = BindUnixSocket(socketPath);
  ASSERT_GE(listener, 0);
  const fs::path link = root_ / "link-to-pipe.cfg";
  // The link is refused too, and the message names the link's own path, which is the one checked
  // in the loop.
  fs::create_symlink(fifo, link);

  for (const fs::path& path : {fifo, socketPath, fs::path("/dev/null"), link}) {
    SCOPED_TRACE(path.string());
    SettingsLoad loaded;
    EXPECT_TRUE(DoneWithoutWaitingOn(fifo, [&] { loaded = LoadSettingsFile(path); }));
    EXPECT_EQ(loaded.status.error, SettingsFileError::kNotAFile);
    EXPECT_FALSE(loaded.image.has_value());
    EXPECT_NE(loaded.status.message.find(path.string()), std::string::npos);
    EXPECT_NE(loaded.status.message.find(String(kStrSettingsNotRegular)), std::string::npos)
        << loaded.status.message;
  }
  ::close(listener);
}

// Temporary files of a save that was killed before its rename go with the next save of the
// same file, once the process that made them is gone. Anything else stays: another program's
// temporary files, and this program's for other files, which a later save of those takes.
TEST_F(SettingsFileTest, TheNextSaveRemovesItsOwnTemporariesLeftByADeadProcess) {
  // A child that exits at once and is then reaped gives a pid that no running process holds,
  // unless the system reuses it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  // The parent process stays alive while the test runs, so its pid stands for a save that may
  // still be going on.
  const std::string alive = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());

  // Only names of the form .<target>.telvora-tmp-<dead pid>-<digits> are expected to go.
  const std::vector<std::string> leftovers = {
      ".new.cfg.telvora-tmp-" + dead + "-0",
      ".new.cfg.telvora-tmp-" + dead + "-17",
  };
  const std::vector<std::string> kept = {
      ".thesis.odt.tmp-999999-0",               // another program's, in a look-alike pattern
      ".new.cfg.tmp-" + dead + "-0",            // not this program's mark
      ".old.cfg.telvora-tmp-" + dead + "-0",    // this program's, but for another file
      ".a.new.cfg.telvora-tmp-" + dead + "-3",  // likewise
      ".new.cfg.telvora-tmp-" + alive + "-2",   // a save that may still be running
      ".new.cfg.telvora-tmp-" + self + "-9",    // this process's own save in another thread
      ".new.cfg.telvora-tmp-" + dead + "-1a",   // not the temporary-name pattern
      ".new.cfg.telvora-tmp-" + dead,
      "new.cfg.telvora-tmp-" + dead + "-1",
      "keep.cfg",
  };
  for (const auto& name : leftovers) WriteRaw(root_ / name, 100, 0x11);
  for (const auto& name : kept) WriteRaw(root_ / name, 100, 0x22);
  // A folder with a leftover's exact name stays, as the expected list below shows; only files are
  // removed.
  fs::create_directory(root_ / (".new.cfg.telvora-tmp-" + dead + "-4"));

  ASSERT_TRUE(SaveSettingsFile(root_ / "new.cfg", std::vector<std::uint8_t>(2098, 0x33)).ok());

  std::vector<std::string> expected = kept;
  expected.push_back(".new.cfg.telvora-tmp-" + dead + "-4");
  expected.push_back("new.cfg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(root_), expected);
  // The kept files still hold their 100 bytes, so none of them was rewritten or truncated.
  for (const auto& name : kept) EXPECT_EQ(ReadRaw(root_ / name).size(), 100U) << name;
}

// A save's temporary file bears this program's mark and the name of the file it replaces:
// with every such name of this process taken (by saves of its own still running), the save
// cannot start, and nothing of the folder changes.
TEST_F(SettingsFileTest, TemporaryFilesAreNamedAfterTheProgramAndTheirTarget) {
  // The names use this process's pid with counters 0 to 63. With all of them taken, the save finds
  // no free name among those it tries.
  const std::string self = std::to_string(::getpid());
  std::vector<std::string> taken;
  for (int n = 0; n < 64; ++n)
    taken.push_back(".dum.cfg.telvora-tmp-" + self + "-" + std::to_string(n));
  for (const auto& name : taken) WriteRaw(root_ / name, 1, 0x22);
  const SettingsFileStatus st = SaveSettingsFile(root_ / "dum.cfg", Filled(0x33));
  EXPECT_EQ(st.error, SettingsFileError::kCannotCreate);
  std::sort(taken.begin(), taken.end());
  // None of the taken names was removed, because they belong to this living process, and no target
  // or temporary file appeared.
  EXPECT_EQ(Entries(root_), taken);

  // One name free, and the save goes through it.
  fs::remove(root_ / taken.front());
  ASSERT_TRUE(SaveSettingsFile(root_ / "dum.cfg", Filled(0x33)).ok());
  // The count is the same because one taken name was freed and dum.cfg was added; the freed name
  // was used and then renamed away.
  EXPECT_EQ(Entries(root_).size(), taken.size());
  EXPECT_FALSE(fs::exists(root_ / taken.front()));
  EXPECT_EQ(ReadRaw(root_ / "dum.cfg").size(), 2098U);
}

TEST_F(SettingsFileTest, UnreadableFileIsRefused) {
  const fs::path path = root_ / "secret.cfg";
  ASSERT_TRUE(SaveSettingsFile(path, Filled(1)).ok());
  ::chmod(path.c_str(), 0);
  const int rc = RunInChild(true, [&] {
    // A file that is still readable with mode 0 means the child still ignores permission bits, so
    // the test is skipped.
    if (::access(path.c_str(), R_OK) == 0) {
      return kNotUnprivileged;
    }
    const SettingsLoad loaded = LoadSettingsFile(path);
    // 100 marks an unexpected success. Otherwise the error's enum value becomes the exit code,
    // which the parent compares.
    return loaded.image.has_value() ? 100 : static_cast<int>(loaded.status.error);
  });
  if (rc == kNotUnprivileged) {
    GTEST_SKIP() << "permissions cannot be enforced here";
  }
  EXPECT_EQ(rc, static_cast<int>(SettingsFileError::kCannotOpen));
}

TEST_F(SettingsFileTest, SavingOverAGoodFileReplacesItAndKeepsItsPermissions) {
  const fs::path path = root_ / "dum.cfg";
  ASSERT_TRUE(SaveSettingsFile(path, Filled(0x11)).ok());
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(SaveSettingsFile(path, Filled(0x22)).ok());
  const SettingsLoad loaded = LoadSettingsFile(path);
  ASSERT_TRUE(loaded.image.has_value());
  EXPECT_EQ(*loaded.image, Filled(0x22));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(root_), std::vector<std::string>{"dum.cfg"});
}

// What a save creates is for its owner's eyes alone, whatever the process's umask lets
// through; folders that were there already keep their permissions.
TEST_F(SettingsFileTest, NewFilesAndFoldersAreTheOwnersAlone) {
  // With umask 0 every permission bit gets through, so any narrower mode must come from the save
  // code itself. The old umask is restored before the asserts, because an early return would
  // otherwise leave it set.
  const mode_t umaskBefore = ::umask(0);
  const fs::path folder = root_ / "a" / "config";
  const SettingsFileStatus made = EnsureFolder(folder);
  const SettingsFileStatus saved = SaveSettingsFile(folder / "dum.cfg", Filled(0x11));
  const SettingsFileStatus report =
      SaveFileInPlace(folder / "protokol.html", std::vector<std::uint8_t>{'<', '>'});
  ::umask(umaskBefore);
  ASSERT_TRUE(made.ok()) << made.message;
  ASSERT_TRUE(saved.ok()) << saved.message;
  ASSERT_TRUE(report.ok()) << report.message;
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000;
  };
  // Both folders made by EnsureFolder, the parent and the child, are 0700.
  EXPECT_EQ(mode(root_ / "a"), 0700U);
  EXPECT_EQ(mode(folder), 0700U);
  EXPECT_EQ(mode(folder / "dum.cfg"), 0600U);
  EXPECT_EQ(mode(folder / "protokol.html"), 0600U);
  // The fixture folder, set to 0755 in SetUp, keeps its mode.
  EXPECT_EQ(mode(root_), 0755U);
}

TEST_F(SettingsFileTest, SavingIntoAReadOnlyFolderFailsAndLeavesTheEarlierFile) {
  const fs::path folder = root_ / "ro";
  fs::create_directory(folder);
  const fs::path path = folder / "dum.cfg";
  ASSERT_TRUE(SaveSettingsFile(path, Filled(0x11)).ok());
  ::chmod(folder.c_str(), 0555);

  const int rc = RunInChild(true, [&] {
    // A folder that is still writable means the child still ignores permission bits.
    if (::access(folder.c_str(), W_OK) == 0) {
      return kNotUnprivileged;
    }
    const SettingsFileStatus st = SaveSettingsFile(path, Filled(0x22));
    // 102 marks a message that lacks the no-permission reason, and 100 marks an empty message.
    if (st.message.find(String(kStrErrNoPermission)) == std::string::npos) return 102;
    return st.message.empty() ? 100 : static_cast<int>(st.error);
  });
  if (rc == kNotUnprivileged) {
    GTEST_SKIP() << "permissions cannot be enforced here";
  }
  EXPECT_EQ(rc, static_cast<int>(SettingsFileError::kCannotCreate));
  // The earlier file still loads with its 0x11 bytes, and no temporary is left in the folder.
  const SettingsLoad loaded = LoadSettingsFile(path);
  ASSERT_TRUE(loaded.image.has_value());
  EXPECT_EQ(*loaded.image, Filled(0x11));
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"dum.cfg"});
}

TEST_F(SettingsFileTest, StorageRefusingTheBytesMidwayLeavesTheEarlierFile) {
  const fs::path path = root_ / "dum.cfg";
  ASSERT_TRUE(SaveSettingsFile(path, Filled(0x11)).ok());

  // A file size limit below the image makes the storage refuse the write part of the way in.
  const int rc = RunInChild(false, [&] {
    // Without ignoring SIGXFSZ, going over the limit would kill the child instead of making the
    // write return an error.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return 101;
    }
    // 1000 bytes is below an image's 2098, so the write to the temporary file stops part of the
    // way. Only the soft limit is lowered.
    limit.rlim_cur = 1000;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return 101;
    }
    const SettingsFileStatus st = SaveSettingsFile(path, Filled(0x22));
    return st.ok() || st.message.empty() ? 100 : static_cast<int>(st.error);
  });
  EXPECT_EQ(rc, static_cast<int>(SettingsFileError::kWriteFailed));
  const SettingsLoad loaded = LoadSettingsFile(path);
  ASSERT_TRUE(loaded.image.has_value());
  EXPECT_EQ(*loaded.image, Filled(0x11));
  EXPECT_EQ(Entries(root_), std::vector<std::string>{"dum.cfg"});
}

TEST_F(SettingsFileTest, AFolderInTheTargetsPlaceIsNotReplaced) {
  const fs::path path = root_ / "folder.cfg";
  fs::create_directory(path);
  // The folder is not removed to make room: the rename fails, and Entries shows that no temporary
  // is left.
  const SettingsFileStatus st = SaveSettingsFile(path, Filled(0x22));
  EXPECT_EQ(st.error, SettingsFileError::kRenameFailed);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(Entries(root_), std::vector<std::string>{"folder.cfg"});
}

TEST_F(SettingsFileTest, OnlyWholeImagesAreSaved) {
  // One byte short of an image.
  const std::vector<std::uint8_t> shortImage(2097, 0);
  const SettingsFileStatus st = SaveSettingsFile(root_ / "short.cfg", shortImage);
  EXPECT_EQ(st.error, SettingsFileError::kWrongLength);
  // The save is refused before anything is created, not even a temporary file.
  EXPECT_TRUE(Entries(root_).empty());
}

TEST_F(SettingsFileTest, EnsureFolderCreatesTheWholePath) {
  const fs::path nested = root_ / "a" / "b" / "config";
  EXPECT_TRUE(EnsureFolder(nested).ok());
  EXPECT_TRUE(fs::is_directory(nested));
  // A second call on a folder that already exists also succeeds.
  EXPECT_TRUE(EnsureFolder(nested).ok());

  WriteRaw(root_ / "file", 1, 0);
  // A regular file in the path makes the folder impossible to create.
  const SettingsFileStatus st = EnsureFolder(root_ / "file" / "config");
  EXPECT_EQ(st.error, SettingsFileError::kCannotCreate);
  EXPECT_FALSE(st.message.empty());
  // None of the C library's messages for error numbers 1 to 133 may appear in the text.
  for (int e = 1; e < 134; ++e) {
    EXPECT_EQ(st.message.find(std::strerror(e)), std::string::npos) << st.message;
  }
}

TEST_F(SettingsFileTest, DefaultFolderIsBesideTheProgramWhenThatCanBeWritten) {
  // A writable program folder gives <program>/config, whether or not config exists yet.
  EXPECT_EQ(DefaultSettingsFolder(root_), root_ / "config");
  fs::create_directory(root_ / "config");
  EXPECT_EQ(DefaultSettingsFolder(root_), root_ / "config");
}

TEST_F(SettingsFileTest, DefaultFolderMovesToTheUsersDataWhenTheProgramFolderIsReadOnly) {
  const fs::path program = root_ / "bin";
  fs::create_directory(program);
  ::chmod(program.c_str(), 0555);

  // Root would find the read-only folder writable, so the check runs as nobody.
  const int rc = RunInChild(true, [&] {
    if (::access(program.c_str(), W_OK) == 0) {
      return kNotUnprivileged;
    }
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    ::setenv("HOME", "/home/user", 1);
    // An absolute XDG_DATA_HOME is used as it is, with telvora/config added.
    if (DefaultSettingsFolder(program) != fs::path("/srv/data/telvora/config")) {
      return 1;
    }
    ::setenv("XDG_DATA_HOME", "relative/data", 1);  // not to be trusted
    // A relative value is passed over, and the path falls back to HOME/.local/share.
    if (DefaultSettingsFolder(program) != fs::path("/home/user/.local/share/telvora/config")) {
      return 2;
    }
    ::unsetenv("XDG_DATA_HOME");
    if (DefaultSettingsFolder(program) != fs::path("/home/user/.local/share/telvora/config")) {
      return 3;
    }
    return 0;
  });
  if (rc == kNotUnprivileged) {
    GTEST_SKIP() << "permissions cannot be enforced here";
  }
  EXPECT_EQ(rc, 0);
}

TEST_F(SettingsFileTest, JsonShowsTheThreeBlocksWithDecodedEscapedTexts) {
  BasicBlock basic;
  MemoryControls page;
  SetBasicDefaults(page);
  // The name holds a quote, a backslash, a control character and a non-ASCII letter, one for each
  // escaping case.
  page.SetText(1058, u"a\"b\\c\x01č");
  ASSERT_TRUE(GatherBasicBlock(page, basic).empty());
  NumberBlock numbers;
  SetNumberDefaults(numbers);
  GatherNumbers(DefaultNumberRows(), numbers);
  MemoryControls internetPage;
  internetPage.SetText(1184, u"Telvora");
  internetPage.SetText(1033, u"relay.example");
  InternetBlock internet;
  GatherInternetBlock(internetPage, internet);

  const std::string json = SettingsFileToJson(ComposeSettings(basic, numbers, internet));
  EXPECT_EQ(json.rfind("{\n  \"basic\": {\n    \"userName\": \"a\\\"b\\\\c\\u0001č\",\n", 0), 0u)
      << json;
  // The first default row, written on one line per entry.
  EXPECT_NE(json.find("\n  \"numbers\": [\n    {\"number\": \"x\", \"ringLength\": 10, "
                      "\"ringCount\": 0, \"smsMask\": 0, \"ringMask\": 0},\n"),
            std::string::npos);
  const std::string tail =
      "}\n  ],\n  \"internet\": {\n    \"userId\": \"Telvora\",\n"
      "    \"serverName\": \"relay.example\"\n  }\n}";
  ASSERT_GE(json.size(), tail.size());
  // The output ends with the internet block and the closing brace, with no newline after it.
  EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
}

}  // namespace
}  // namespace telvora
