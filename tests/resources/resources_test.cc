// The string table and the system's refusals in the installer's words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "resources/error_texts.h"
#include "resources/strings.h"
#include "text/codepage.h"

namespace telvora {
namespace {

// One expected entry: a table number and the exact text String must return for it.
struct StringCase {
  int id;
  const char* text;
};

// The comparison is by content, byte for byte, so trailing spaces, the doubled space in 82 and the
// line breaks in 79 and 87 must all be kept in the table as written.
TEST(StringTable, KeepsTextsExactlyIncludingTrailingSpacesAndLineBreaks) {
  const StringCase cases[] = {
      {3, "přenos "},
      {5, "data načtena "},
      {17, "port nenalezen ! "},
      {34, "chybně napsané nové heslo "},
      {40, "potvrzení "},
      {79, "povolit název\n uživatele v sms\nzprávách"},
      {82, "název (max.  63 znaků"},
      {87, "tichý\npoplach"},
      {119, "hystereze [0.1°C] "},
      {135, "rozpínací "},
      {199, "socket ukončen"},
      {202, "relay.telvora.cz"},
      {215, "konec přenosu"},
  };
  for (const StringCase& c : cases) {
    // The number is streamed into the failure message so a mismatch names its entry.
    EXPECT_EQ(String(c.id), c.text) << "string " << c.id;
  }
}

TEST(StringTable, NumbersItDoesNotHoldReadAsEmpty) {
  // The numbers cover negative, zero, gaps between entries and one far past the end; each must
  // give empty text from both the UTF-8 and the UTF-16 lookup.
  for (int id : {-1, 0, 1, 2, 4, 11, 33, 71, 101, 133, 140, 198, 210, 211, 216, 100000}) {
    EXPECT_TRUE(String(id).empty()) << id;
    EXPECT_TRUE(StringU16(id).empty()) << id;
  }
}

TEST(StringTable, Utf16TextsMatchTheUtf8Ones) {
  EXPECT_EQ(StringU16(87), u"tichý\npoplach");
  EXPECT_EQ(StringU16(92), u"min.[0.1°C]");
  EXPECT_EQ(StringU16(112), u"přímé řízení výstupů");
  // Checks every entry, not only the three above, so a text whose UTF-16 form drifts from its
  // UTF-8 form is caught wherever it sits.
  for (const StringEntry& e : StringTable()) {
    // Every Czech letter (and the Czech quotes) in the table is one UTF-16 unit: its UTF-8
    // continuation bytes are the difference.
    std::size_t continuation = 0;
    for (unsigned char ch : e.text) {
      // Masking with 0xC0 keeps the top two bits, and 10xxxxxx marks a continuation byte; for "ý",
      // 0xC3 0xBD, only 0xBD counts.
      continuation += (ch & 0xC0) == 0x80 ? 1 : 0;
    }
    // For "tichý\npoplach": 14 UTF-8 bytes, one continuation byte, so 13 UTF-16 units are
    // expected.
    EXPECT_EQ(StringU16(e.id).size(), e.text.size() - continuation) << "string " << e.id;
  }
}

// The names the code uses stand for the numbers and texts of their lines of the table.
TEST(StringTable, NamesStandForTheirNumbersAndTexts) {
  // The name is held as int so the named constant can be compared directly with its table number.
  struct Case {
    int name;
    int id;
    const char* text;
  };
  const Case cases[] = {
      {kStrTransferRunning, 3, "přenos "},
      {kStrPasswordsDiffer, 1140, "nové heslo a jeho potvrzení se liší"},
      {kStrCaptionUserNameInSms, 79, "povolit název\n uživatele v sms\nzprávách"},
      {kStrChunkProgress, 303, "úsek {1} z {2}"},
      {kStrRange, 503, "od {1} do {2}"},
      {kStrPortCannotOpen, 676, "port {1} nelze otevřít: {2}"},
      {kStrLogHeaderFormat, 825, "adr 0x%04X délka %u typ %c heslo ****"},
      {kStrServiceTab, 1010, "servis"},
      {kStrEllipsis, 1138, "…"},
  };
  for (const Case& c : cases) {
    // First the name must equal its number, then the text looked up through the name must match;
    // numbers above a thousand, such as 1140, are looked up like the small ones.
    EXPECT_EQ(c.name, c.id) << c.text;
    EXPECT_EQ(String(c.name), c.text) << "string " << c.id;
  }
}

// The table is written by subject; the lookup holds it by number, each once, and finds each.
TEST(StringTable, ListsEveryNumberOnceAscendingAndFindsIt) {
  // Starting at 0 with a strict less-than means the first number must be at least 1, and strict
  // ascent also proves that no number repeats.
  int previous = 0;
  for (const StringEntry& e : StringTable()) {
    EXPECT_LT(previous, e.id);
    previous = e.id;
    // Pointers are compared, not contents: the lookup must hand back the entry's own characters,
    // so finding a different entry with equal text would fail here.
    EXPECT_EQ(String(e.id).data(), e.text.data()) << "string " << e.id;
    // Since no entry is empty, an empty result from String can only mean the number is absent.
    EXPECT_FALSE(e.text.empty()) << "string " << e.id;
  }
}

// "{1}", "{2}", ... are filled in one pass over the text, in UTF-8 and UTF-16 alike.
TEST(StringMarks, EveryMarkIsFilledFromItsValueAndNothingElse) {
  // Here `why` names the case in failures, `text` holds the marks, `values[0]` fills "{1}", and
  // `filled` is the expected result.
  struct Case {
    const char* why;
    const char* text;
    std::vector<std::string_view> values;
    const char* filled;
  };
  // Together the cases fix the rules: a value is never scanned again for marks, a mark without a
  // value stays literal, "{10}" is one mark of two digits, and only a closed mark of a number from
  // 1 without leading zeros is replaced.
  const Case cases[] = {
      {"each mark in its place", "úsek {1} z {2}", {"3", "12"}, "úsek 3 z 12"},
      {"a value named twice",
       "{1}: má být: {1} {2}",
       {"read", "SOUBOR"},
       "read: má být: read SOUBOR"},
      {"marks out of order", "{3}, {1} a {2}", {"a", "b", "c"}, "c, a a b"},
      {"a value holding a later mark", "{1} a {2}", {"{2}", "x"}, "{2} a x"},
      {"a value holding an earlier mark", "{1} a {2}", {"x", "{1}"}, "x a {1}"},
      {"a value holding its own mark", "<{1}>", {"{1}{1}"}, "<{1}{1}>"},
      {"a mark with no value", "{1} a {3}", {"x", "y"}, "x a {3}"},
      {"no values at all", "{1} z {2}", {}, "{1} z {2}"},
      {"a value left unused", "jen {2}", {"x", "y", "z"}, "jen y"},
      {"an empty value", "[{1}]", {""}, "[]"},
      {"marks side by side", "{1}{2}{1}", {"a", "b"}, "aba"},
      {"braces around a mark", "{{1}}", {"a"}, "{a}"},
      {"a mark of two digits",
       "{10}{1}",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "deset"},
       "deset1"},
      {"what only looks like a mark",
       "{0} {01} {x} {} {-1} { 1} {1 {1",
       {"a"},
       "{0} {01} {x} {} {-1} { 1} {1 {1"},
      {"a mark at the very end", "konec {1}", {"ä"}, "konec ä"},
      {"an empty text", "", {"a"}, ""},
      {"a text without marks", "přenos ", {"a"}, "přenos "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillMarks(c.text, c.values), c.filled) << c.why;
    // The converted strings are owned by `wide` so the views made from them point at live storage.
    std::vector<std::u16string> wide;
    for (const std::string_view v : c.values) wide.push_back(Utf8ToUtf16(v));
    // The views are made only after every push_back, since growing `wide` could move strings that
    // earlier views pointed into.
    const std::vector<std::u16string_view> wideViews(wide.begin(), wide.end());
    // The UTF-16 expectation is the converted UTF-8 one, so both overloads must agree on every
    // case, including the two-byte "ä".
    EXPECT_EQ(FillMarks(Utf8ToUtf16(c.text), wideViews), Utf8ToUtf16(c.filled)) << c.why;
  }
}

TEST(StringMarks, TableTextsAreFilledByNumber) {
  // StringWith looks the text up by number and then fills it as FillMarks does.
  EXPECT_EQ(StringWith(kStrChunkProgress, {"3", "12"}), "úsek 3 z 12");
  EXPECT_EQ(StringWithU16(kStrChunkProgress, {u"3", u"12"}), u"úsek 3 z 12");
  EXPECT_EQ(StringWith(kStrCliWrongArguments, {"read", "SOUBOR"}),
            "read: nesprávné argumenty, má být: read SOUBOR");
  EXPECT_EQ(StringWithU16(kStrRelayRefusedCharacter, {u"adresa serveru", u"4", u"C3"}),
            u"adresa serveru obsahuje nepovolený znak (pozice 4, kód 0xC3)");
  // The text's own "{2}" has no value and stays, and the "{2}" inside the value is not filled
  // either.
  EXPECT_EQ(StringWith(kStrPortCannotOpen, {"/dev/ttyUSB0 {2}"}),
            "port /dev/ttyUSB0 {2} nelze otevřít: {2}");
  // Number 4 is not in the table, so the result is empty whatever values are given.
  EXPECT_EQ(StringWith(4, {"a"}), "");
  EXPECT_EQ(StringWithU16(4, {u"a"}), u"");
}

// What the system refuses reaches the installer in Czech, never as the C library's English.
TEST(ErrorTexts, CommonSystemErrorsAreCzech) {
  // One errno value and the Czech text it must map to.
  struct Case {
    int error;
    const char* text;
  };
  // Several codes share one text, such as EACCES and EPERM, or ENOSPC and EDQUOT; EPROTO has no
  // text of its own and gets the general one carrying its number.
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
      {ENAMETOOLONG, "název je příliš dlouhý"},
      {EEXIST, "soubor už existuje"},
      {ETXTBSY, "používá ho jiný program"},
      {ELOOP, "symbolické odkazy v cestě vedou v kruhu"},
      {EMFILE, "je otevřeno příliš mnoho souborů"},
      {ENFILE, "je otevřeno příliš mnoho souborů"},
      {EFBIG, "soubor je příliš velký"},
      {ENOTTY, "není to sériový port"},
      {ETIMEDOUT, "zařízení neodpovědělo včas"},
      {EAGAIN, "zařízení je dočasně nedostupné, zkuste to znovu"},
      {EWOULDBLOCK, "zařízení je dočasně nedostupné, zkuste to znovu"},
      {ENOMEM, "nedostatek paměti"},
      {EXDEV, "soubor nelze přesunout na jiný disk"},
      {ESTALE, "soubor na síťovém disku už není dostupný"},
      {ENOMEDIUM, "v jednotce není vloženo médium"},
      {ENOTEMPTY, "složka není prázdná"},
      {EPROTO, "systémová chyba č. 71"},
  };
  for (const Case& c : cases) {
    // Every code is tried as a bare int and as a system-category std::error_code, and both must
    // give the same text.
    EXPECT_EQ(ErrorText(c.error), c.text) << c.error;
    EXPECT_EQ(ErrorText(std::error_code(c.error, std::system_category())), c.text) << c.error;
    // The C library's own message must not appear anywhere in the result.
    EXPECT_EQ(ErrorText(c.error).find(std::strerror(c.error)), std::string::npos);
  }
  // What the file system library reports maps the same way.
  std::error_code ec;
  (void)std::filesystem::file_size("/telvora-no-such-file", ec);
  // The non-throwing file_size overload stores the failure in ec, so the code under test is
  // whatever category the file system library chose.
  EXPECT_EQ(ErrorText(ec), "soubor nebo zařízení neexistuje");
  // A symbolic link that leads to itself, as the file system reports it.
  const std::filesystem::path loop =
      std::filesystem::temp_directory_path() / ("telvora-loop-" + std::to_string(::getpid()));
  // Any link left behind under this name is removed first; the error_code overload keeps a missing
  // file from throwing.
  std::filesystem::remove(loop, ec);
  // The link points at its own path, so resolving it loops.
  std::filesystem::create_symlink(loop, loop, ec);
  // Without the link the later check would test nothing, so the test stops here.
  ASSERT_FALSE(ec) << ec.message();
  (void)std::filesystem::file_size(loop, ec);
  // Removed before the check, so the link is gone even when the expectation fails; the throwing
  // overload leaves ec as file_size set it.
  std::filesystem::remove(loop);
  EXPECT_EQ(ErrorText(ec), "symbolické odkazy v cestě vedou v kruhu");
  // A code of a category that is not the system's is told by number only.
  EXPECT_EQ(ErrorStringId(std::make_error_code(std::future_errc::broken_promise)), kStrErrOther);
}

}  // namespace
}  // namespace telvora
