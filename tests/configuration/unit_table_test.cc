// The unit table of a provisioning run: CSV rows keyed by IMEI, columns named as the JSON view
// names the fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "configuration/provisioning.h"
#include "resources/strings.h"
#include "text/codepage.h"

namespace telvora {
namespace {

// What a row puts into an empty image, as "key=value" by the JSON view's names.
std::vector<std::string> Applied(const UnitRow& row) {
  std::vector<std::string> values;
  for (const UnitValue& v : row.values) {
    // A fresh zeroed image per value keeps one value's write out of another's reading.
    SettingsImage image{};
    ApplyUnitRow(UnitRow{0, {v}}, image);
    // std::as_const selects the overload of SettingsPart over a const image, giving a span of
    // const bytes.
    const std::span<const std::uint8_t> part = SettingsPart(std::as_const(image), *v.block);
    // Text fields are decoded back to UTF-8 and numbers printed in decimal, so a case lists what
    // it expects as plain key=value text.
    const std::string value = v.field->kind == FieldKind::kText
                                  ? Utf16ToUtf8(ReadText(part, *v.field))
                                  : std::to_string(ReadNumber(part, *v.field));
    values.push_back(std::string(v.field->name) + "=" + value);
  }
  return values;
}

TEST(UnitTable, ParsesQuotesSeparatorsAndShortRows) {
  struct Case {
    const char* name;
    std::string csv;
    std::string imei;
    std::vector<std::string> values;
  };
  // In the line-break case the quoted newline keeps row 111 whole, so finding 222 shows the parse
  // resumed on the right row; in the BOM case the key and IMEI only match once the BOM and blanks
  // are dropped and the semicolon is taken as separator. A missing or empty cell applies nothing
  // to its field.
  const Case cases[] = {
      {"plain", "imei,userName\n111,Garáž\n", "111", {"userName=Garáž"}},
      {"quoted separator and doubled quote",
       "imei,userName,userId\n111,\"Chata, \"\"U lesa\"\"\",id-1\n",
       "111",
       {"userName=Chata, \"U lesa\"", "userId=id-1"}},
      {"line break inside quotes, CR LF line ends",
       "imei,userName\r\n111,\"dva\nřádky\"\r\n222,x\r\n",
       "222",
       {"userName=x"}},
      {"semicolons, a BOM, blanks around the key and the IMEI",
       "\xEF\xBB\xBFimei; exitDelay\n 111 ;45\n",
       "111",
       {"exitDelay=45"}},
      {"a short row and an empty cell give nothing", "imei,userName,exitDelay\n111\n", "111", {}},
      {"empty cell", "userName,imei,exitDelay\n,111,7\n", "111", {"exitDelay=7"}},
      {"signed number", "imei,t1Min\n111,-200\n", "111", {"t1Min=-200"}},
      {"blank lines are skipped", "imei,userId\n\n111,a\n\n", "111", {"userId=a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UnitTableLoad load = ParseUnitTable(c.csv, "u.csv");
    ASSERT_TRUE(load.table) << load.error;
    // Find yields null for an IMEI the table lacks, so the ASSERT stops before dereferencing.
    const UnitRow* row = load.table->Find(c.imei);
    ASSERT_NE(row, nullptr);
    // The comparison is ordered, and each expected list follows the order of the columns.
    EXPECT_EQ(Applied(*row), c.values);
  }
}

TEST(UnitTable, RefusesWhatItCannotUseWithAMessage) {
  struct Case {
    const char* name;
    std::string csv;
    std::string message;
  };
  const Case cases[] = {
      {"no imei column", "userName\nx\n", StringWith(kStrUnitsNoImeiColumn, {"u.csv"})},
      {"unknown key", "imei,username\n1,x\n", "neznámý sloupec \"username\""},
      {"a field of the number table", "imei,ringLength\n1,3\n", "neznámý sloupec \"ringLength\""},
      {"a reserved byte", "imei,reserved651\n1,3\n", "neznámý sloupec \"reserved651\""},
      {"a column twice", "imei,userId,userId\n1,a,b\n",
       StringWith(kStrUnitsDuplicateColumn, {"u.csv", "userId"})},
      {"a row without its IMEI", "imei,userId\n1,a\n,b\n",
       StringWith(kStrUnitsMissingImei, {"u.csv", "3"})},
      {"an IMEI twice", "imei,userId\n1,a\n2,b\n1,c\n",
       StringWith(kStrUnitsDuplicateImei, {"u.csv", "4", "1", "2"})},
      {"more cells than columns", "imei,userId\n1,a,b\n",
       StringWith(kStrUnitsTooManyCells, {"u.csv", "2"})},
      {"an unclosed quote", "imei,userId\n1,a\n2,\"b\n",
       StringWith(kStrUnitsUnclosedQuote, {"u.csv", "3"})},
      {"not a number", "imei,exitDelay\n1,pět\n", "\"pět\" není celé číslo"},
      {"out of range", "imei,exitDelay\n1,65536\n", "65536 je mimo rozsah"},
      {"text too long", "imei,userName\n1," + std::string(64, 'a') + "\n", "delší než 63 znaků"},
      {"empty", "", StringWith(kStrUnitsEmpty, {"u.csv"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UnitTableLoad load = ParseUnitTable(c.csv, "u.csv");
    EXPECT_FALSE(load.table);
    EXPECT_NE(load.error.find(c.message), std::string::npos) << load.error;
    // Every refusal, whatever its cause, names the file it came from.
    EXPECT_NE(load.error.find("u.csv"), std::string::npos) << load.error;
  }
}

// Keeping a unit's own fields takes them whole from the unit, the rest from the file.
TEST(UnitTable, KeptFieldsComeFromTheUnitAndTheRowComesLast) {
  SettingsImage unit{};
  SettingsImage file{};
  // Filling the file image with 0x55 makes every byte that still comes from it differ from the
  // zeroed unit.
  file.fill(0x55);
  WriteText(SettingsPart(unit, kBasicBlock), FieldNamed(kBasicFields, "userName"), u"Jednotka");
  WriteText(SettingsPart(unit, kInternetBlock), FieldNamed(kInternetFields, "userId"), u"id-j");
  SettingsImage image = file;
  KeepUnitFields(unit, image);
  // The first 64 bytes are taken whole from the unit, the bytes after them up to the internet
  // block stay the file's, and userId is kept from the unit.
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 64, unit.begin()));
  EXPECT_TRUE(
      std::equal(image.begin() + 64, image.begin() + kInternetBlock.fileOffset, file.begin() + 64));
  EXPECT_EQ(Utf16ToUtf8(ReadText(SettingsPart(std::as_const(image), kInternetBlock),
                                 FieldNamed(kInternetFields, "userId"))),
            "id-j");
  const UnitTableLoad load = ParseUnitTable("imei,userName\n1,z tabulky\n", "u.csv");
  ASSERT_TRUE(load.table);
  // Applied after KeepUnitFields, the row's userName replaces the one kept from the unit.
  ApplyUnitRow(*load.table->Find("1"), image);
  EXPECT_EQ(Utf16ToUtf8(ReadText(SettingsPart(std::as_const(image), kBasicBlock),
                                 FieldNamed(kBasicFields, "userName"))),
            "z tabulky");
}

}  // namespace
}  // namespace telvora
