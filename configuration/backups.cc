// Automatic backups.
#include "configuration/backups.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>
#include <system_error>
#include <tuple>

#include "link/commands.h"
#include "link/device_queries.h"
#include "link/outcome_text.h"
#include "platform/local_time.h"
#include "resources/strings.h"
#include "text/codepage.h"

namespace telvora {

namespace fs = std::filesystem;

namespace {

// Keeps settings backups as files named by local time, unit IMEI and a sequence number, newest
// first, pruning the oldest past a keep count, and lists them with their user names. UnitBackup
// follows one port opening: PortOpened clears its state, NoteRead stores each whole configuration
// block read, and NoteWritten drops a block once it is written. BeforeWrite, called ahead of a
// write, reads any block still missing and saves the composed image once per opening. AfterRead
// saves when a full image was read. Both skip saving when the image equals the last one saved.
constexpr std::size_t kUserNameWidth = FindField(kBasicFields, "userName")->width;

// Date, time, IMEI and the sequence within the second.
const std::regex& BackupNamePattern() {
  // A regex is costly to build and never changes; it holds no state between matches.
  static const std::regex pattern(
      R"(^(\d{4}-\d{2}-\d{2})_(\d{2})-(\d{2})-(\d{2})(?:_([0-9A-Za-z]{1,15}))?(?:\.(\d+))?\.cfg$)");
  return pattern;
}

// Keeps only ASCII letters and digits, at most 15, so the name still matches group 5; "35-12 34"
// gives "351234". An IMEI with none of them adds no part to the name.
std::string ImeiForName(std::string_view imei) {
  std::string kept;
  for (const char c : imei) {
    if (kept.size() < 15 &&
        ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      kept.push_back(c);
    }
  }
  return kept;
}

// Returns an empty name when the file does not load. Otherwise it decodes the user name field of
// the basic block up to its first zero byte, from code page 1250 through UTF-16 to UTF-8.
std::string UserNameOf(const fs::path& path) {
  const SettingsLoad load = LoadSettingsFile(path);
  if (!load.image) return {};
  const auto field = SettingsPart<kBasicBlock>(*load.image).first<kUserNameWidth>();
  const auto end = std::ranges::find(field, std::uint8_t{0});
  return Utf16ToUtf8(DecodeCp1250(std::span<const std::uint8_t>(field.begin(), end)));
}

// A sequence of 1 stands for a name without a ".N" suffix.
struct Named {
  fs::path path;
  std::string date;
  std::string imei;
  int sequence = 1;
};

std::optional<Named> ParseBackupName(const fs::path& path) {
  const std::string name = path.filename().string();
  std::smatch m;
  if (!std::regex_match(name, m, BackupNamePattern())) return std::nullopt;
  Named n;
  n.path = path;
  // Written as "YYYY-MM-DD HH:MM:SS", so string order is time order.
  n.date = m[1].str() + " " + m[2].str() + ":" + m[3].str() + ":" + m[4].str();
  n.imei = m[5].str();
  n.sequence = m[6].matched ? std::stoi(m[6].str()) : 1;
  return n;
}

// A directory error ends the scan quietly, and files whose names do not match are ignored. The
// result is sorted newest first, by date and then by sequence within the same second.
std::vector<Named> BackupFiles(const fs::path& folder) {
  std::vector<Named> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (std::optional<Named> n = ParseBackupName(it->path())) found.push_back(std::move(*n));
  }
  std::ranges::sort(found, [](const Named& a, const Named& b) {
    return std::tie(a.date, a.sequence) > std::tie(b.date, b.sequence);
  });
  return found;
}

}  // namespace

fs::path BackupFolder(const fs::path& settingsFolder) {
  return settingsFolder / kBackupFolderName;
}

// Sequence 1 adds no suffix, which matches the parse default. Sequence 3 with IMEI "123" gives
// "<stamp>_123.3.<extension>".
std::string BackupFileName(std::chrono::system_clock::time_point when, std::string_view imei,
                           int sequence) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  const std::tm local = LocalTime(t);
  std::array<char, 32> stamp{};
  std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d_%H-%M-%S", &local);
  std::string name(stamp.data());
  const std::string id = ImeiForName(imei);
  if (!id.empty()) name += "_" + id;
  if (sequence > 1) name += "." + std::to_string(sequence);
  return name + "." + std::string(kSettingsExtension);
}

BackupSaved SaveBackup(const fs::path& folder, const SettingsImage& image,
                       std::chrono::system_clock::time_point when, std::string_view imei,
                       int keep) {
  BackupSaved saved;
  saved.status = EnsureFolder(folder);
  if (!saved.ok()) return saved;
  std::error_code ec;
  // Within one second the order of saving is told by the sequence, whatever the IMEI.
  const std::string stamp = BackupFileName(when, "").substr(0, 19);
  // The first 19 characters are the stamp "YYYY-MM-DD_HH-MM-SS" alone. If backups with suffixes .1
  // and .2 exist in this second, counting starts at 3.
  int sequence = 1;
  for (const Named& n : BackupFiles(folder)) {
    if (n.path.filename().string().starts_with(stamp))
      sequence = std::max(sequence, n.sequence + 1);
  }
  fs::path path = folder / BackupFileName(when, imei, sequence);
  while (fs::exists(path, ec)) path = folder / BackupFileName(when, imei, ++sequence);
  saved.status = SaveSettingsFile(path, image);
  if (!saved.ok()) return saved;
  saved.path = path;
  const std::vector<Named> all = BackupFiles(folder);
  // Entries are newest first, so those at index keep or above are the oldest. A keep below 1 still
  // keeps one, the file just saved. Failed removals are ignored.
  for (std::size_t i = static_cast<std::size_t>(std::max(keep, 1)); i < all.size(); ++i) {
    fs::remove(all[i].path, ec);
  }
  return saved;
}

std::string BackupImei(const fs::path& path) {
  const std::optional<Named> n = ParseBackupName(path);
  return n ? n->imei : std::string();
}

// Each entry opens its file to read the user name. A size that cannot be read is 0.
std::vector<BackupEntry> ListBackups(const fs::path& folder) {
  std::vector<BackupEntry> list;
  for (Named& n : BackupFiles(folder)) {
    BackupEntry e;
    e.userName = UserNameOf(n.path);
    std::error_code ec;
    e.size = fs::file_size(n.path, ec);
    if (ec) e.size = 0;
    e.path = std::move(n.path);
    e.date = std::move(n.date);
    e.imei = std::move(n.imei);
    list.push_back(std::move(e));
  }
  return list;
}

// A block counts only when both its address and its length match.
std::optional<std::size_t> ConfigBlockIndex(const BlockSpec& spec) {
  for (std::size_t i = 0; i < kConfigBlocks.size(); ++i) {
    if (kConfigBlocks[i]->address == spec.address && kConfigBlocks[i]->size == spec.length) {
      return i;
    }
  }
  return std::nullopt;
}

// A new opening may be another unit, so the stored blocks, IMEI and last save start over.
void UnitBackup::PortOpened() {
  read_ = {};
  backedUp_ = false;
  imeiAsked_ = false;
  imei_.clear();
  lastSaved_.reset();
  lastSavedPath_.reset();
}

// Only a read of the block's full length is kept.
void UnitBackup::NoteRead(const BlockSpec& spec, std::span<const std::uint8_t> bytes) {
  if (const auto index = ConfigBlockIndex(spec); index && bytes.size() == spec.length) {
    read_.at(*index) = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
}

void UnitBackup::NoteWritten(const BlockSpec& spec) {
  // The block read before no longer tells what the unit holds.
  if (const auto index = ConfigBlockIndex(spec)) read_.at(*index).reset();
}

// Every block the composer asks for must be one of kConfigBlocks. A block not yet read makes the
// callback return false.
std::optional<SettingsImage> UnitBackup::WholeRead() const {
  return ComposeSettings([this](const BlockDescriptor& block, std::span<std::uint8_t> part) {
    const std::optional<std::vector<std::uint8_t>>& read =
        read_.at(*ConfigBlockIndex(block.Spec()));
    if (!read) return false;
    std::ranges::copy(*read, part.begin());
    return true;
  });
}

// Runs once per opening. A failed read returns with backedUp_ still false, so the next write tries
// again. Progress runs over every missing chunk: with missing blocks of 4 and 6 chunks, the second
// reports 4 + done of 10.
UnitBackup::Result UnitBackup::BeforeWrite(LinkSession& link, const PasswordBytes& password,
                                           const std::stop_token& stop,
                                           std::chrono::system_clock::time_point now,
                                           const Progress& progress) {
  Result result;
  if (backedUp_) return result;
  AskImei(link, password, stop);
  const int total = ChunksBeforeWrite();
  int before = 0;
  // Blocks read before a write of this opening still show what the unit held before it.
  for (std::size_t i = 0; i < read_.size(); ++i) {
    if (read_.at(i)) continue;
    Progress blockProgress;
    if (progress) {
      blockProgress = [&progress, before, total](int done, int /*blockTotal*/) {
        progress(before + done, total);
      };
    }
    BlockResult block = link.ReadBlock(kConfigBlocks.at(i)->Spec(), password, blockProgress, stop);
    before += ReadChunks(kConfigBlocks.at(i)->Spec());
    if (!block.ok()) {
      result.ok = false;
      result.readOutcome = block.outcome;
      result.message =
          StringWith(kStrBackupNotRead, {String(OutcomeStringId(block.outcome, Direction::kRead))});
      return result;
    }
    read_.at(i) = std::move(block.bytes);
  }
  const std::optional<SettingsImage> image = WholeRead();
  // An image equal to the last backup needs no new file.
  if (lastSaved_ && image && *lastSaved_ == *image) {
    backedUp_ = true;
    return result;
  }
  const BackupSaved saved = SaveBackup(folder(), *image, now, imei_);
  if (!saved.ok()) {
    result.ok = false;
    result.message = StringWith(kStrBackupNotSaved, {saved.status.message});
    return result;
  }
  backedUp_ = true;
  lastSaved_ = image;
  lastSavedPath_ = saved.path;
  result.saved = saved.path;
  return result;
}

// Gives the chunk count BeforeWrite will read, so a caller can size its progress. It is 0 once
// backed up.
int UnitBackup::ChunksBeforeWrite() const {
  if (backedUp_) return 0;
  int chunks = 0;
  for (std::size_t i = 0; i < read_.size(); ++i) {
    if (!read_.at(i)) chunks += ReadChunks(kConfigBlocks.at(i)->Spec());
  }
  return chunks;
}

// Skips the query once answered.
void UnitBackup::AskImei(LinkSession& link, const PasswordBytes& password,
                         const std::stop_token& stop) {
  if (imeiAsked_) return;
  const QueryAnswer answer = QueryText(link, password, cmd::kImei, stop);
  if (answer.ok()) imei_ = Utf16ToUtf8(answer.imei);
  // A unit that answers with no IMEI is not asked again; one that did not answer may be.
  imeiAsked_ = answer.ok() || answer.outcome == Outcome::kBadReply;
}

// Returns nothing when some block is unread or the image is unchanged. Otherwise it returns the
// save result, failed or not.
std::optional<BackupSaved> UnitBackup::AfterRead(LinkSession& link, const PasswordBytes& password,
                                                 const std::stop_token& stop,
                                                 std::chrono::system_clock::time_point now) {
  const std::optional<SettingsImage> image = WholeRead();
  if (!image || (lastSaved_ && *lastSaved_ == *image)) return std::nullopt;
  // The name of a backup tells which unit it came from.
  AskImei(link, password, stop);
  BackupSaved saved = SaveBackup(folder(), *image, now, imei_);
  if (saved.ok()) {
    lastSaved_ = image;
    lastSavedPath_ = saved.path;
    // What the unit held before any write of this opening is kept.
    backedUp_ = true;
  }
  return saved;
}

}  // namespace telvora
