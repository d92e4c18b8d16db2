// The string table and the system's refusals in the installer's words.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "resources/error_texts.h"
#include "resources/strings.h"

namespace telvora {
namespace {

struct StringCase {
  int id;
  const char* text;
};

TEST(StringTable, KeepsTextsExactlyIncludingTrailingSpacesAndLineBreaks) {
  const StringCase cases[] = {
      {3, "přenos "},
      {5, "data načtena "},
      {17, "port nenalezen ! "},
      {34, "chybně napsané nové heslo "},
      {40, "potvrzení "},
      {79, "povolit název\n živatele v sms\nzprávách"},
      {82, "název (max.  63 znaků"},
      {87, "tichý\npoplach"},
      {119, "hystereze [0.1°C] "},
      {135, "rozpínací "},
      {199, "socket ukončen"},
      {202, "relay.telvora.cz"},
      {215, "konec přenosu"},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(String(c.id), c.text) << "string " << c.id;
  }
}

TEST(StringTable, NumbersItDoesNotHoldReadAsEmpty) {
  for (int id : {-1, 0, 1, 2, 4, 11, 33, 71, 101, 133, 140, 198, 210, 211, 216, 100000}) {
    EXPECT_TRUE(String(id).empty()) << id;
    EXPECT_TRUE(StringU16(id).empty()) << id;
  }
}

TEST(StringTable, Utf16TextsMatchTheUtf8Ones) {
  EXPECT_EQ(StringU16(87), u"tichý\npoplach");
  EXPECT_EQ(StringU16(92), u"min.[0.1°C]");
  EXPECT_EQ(StringU16(112), u"přímé řízení výstupů");
  for (const StringEntry& e : StringTable()) {
    // Every Czech letter (and the Czech quotes) in the table is one UTF-16 unit: its UTF-8
    // continuation bytes are the difference.
    std::size_t continuation = 0;
    for (unsigned char ch : e.text) {
      continuation += (ch & 0xC0) == 0x80 ? 1 : 0;
    }
    EXPECT_EQ(StringU16(e.id).size(), e.text.size() - continuation) << "string " << e.id;
  }
}

// What the system refuses reaches the installer in Czech, never as the C library's English.
TEST(ErrorTexts, CommonSystemErrorsAreCzech) {
  struct Case {
    int error;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, "soubor nebo zařízení neexistuje"},
      {EACCES, "chybí oprávnění"},
      {EPERM, "chybí oprávnění"},
      {EBUSY, "používá ho jiný program"},
      {ENOSPC, "na disku není volné místo"},
      {EDQUOT, "na disku není volné místo"},
      {EROFS, "úložiště je jen pro čtení"},
      {ENODEV, "zařízení bylo odpojeno"},
      {ENXIO, "zařízení bylo odpojeno"},
      {EISDIR, "je to složka"},
      {ENOTDIR, "část cesty není složka"},
      {EIO, "chyba čtení nebo zápisu na zařízení"},
      {EPROTO, "systémová chyba č. 71"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(c.error), c.text) << c.error;
    EXPECT_EQ(ErrorText(std::error_code(c.error, std::system_category())), c.text) << c.error;
    EXPECT_EQ(ErrorText(c.error).find(std::strerror(c.error)), std::string::npos);
  }
  // What the file system library reports maps the same way.
  std::error_code ec;
  (void)std::filesystem::file_size("/telvora-no-such-file", ec);
  EXPECT_EQ(ErrorText(ec), "soubor nebo zařízení neexistuje");
  // A code of a category that is not the system's is told by number only.
  EXPECT_EQ(ErrorStringId(std::make_error_code(std::future_errc::broken_promise)), kStrErrOther);
}

}  // namespace
}  // namespace telvora
