// The relay settings block against the internet page's two edits.
#include "blocks/internet_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "blocks/memory_controls.h"

namespace telvora {
namespace {

class InternetBlockTest : public ::testing::Test {
 protected:
  // Filling with 0xEE makes any byte that GatherInternetBlock leaves untouched show up in the
  // checks.
  void SetUp() override { block_.bytes.fill(0xEE); }

  InternetBlock block_;
  MemoryControls controls_;
};

// Builds n letters cycling through a to z, so every length has a known content.
std::u16string Chars(std::size_t n) {
  std::u16string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(static_cast<char16_t>(u'a' + i % 26));
  }
  return s;
}

// Control 1184 fills the user identifier from byte 0 and 1033 the server name from byte 64; ten
// characters bring two zeros at bytes 10 and 11, and bytes 12 to 63 stay untouched.
TEST_F(InternetBlockTest, ATenCharacterIdWritesTwelveBytesAndNothingBehind) {
  controls_.SetText(1184, u"0123456789");
  controls_.SetText(1033, u"relay.example");
  GatherInternetBlock(controls_, block_);
  const std::string id = "0123456789";
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(block_.bytes[i], id[i]);
  }
  EXPECT_EQ(block_.bytes[10], 0);
  EXPECT_EQ(block_.bytes[11], 0);
  for (std::size_t i = 12; i < 64; ++i) {
    EXPECT_EQ(block_.bytes[i], 0xEE) << i;
  }
  EXPECT_EQ(block_.bytes[64], 'r');
}

// The server name field ends at byte 127, which holds the zero, so 63 characters are the most that
// fit and the 64- and 70-character names are cut to them.
TEST_F(InternetBlockTest, ServerNamesAreCutToSixtyThreeCharacters) {
  struct Case {
    std::size_t length;
    std::size_t written;
  };
  for (const Case c : {Case{63, 63}, Case{70, 63}, Case{64, 63}}) {
    SCOPED_TRACE(c.length);
    block_.bytes.fill(0xEE);
    const std::u16string name = Chars(c.length);
    controls_.SetText(1033, name);
    GatherInternetBlock(controls_, block_);
    for (std::size_t i = 0; i < c.written; ++i) {
      EXPECT_EQ(block_.bytes[64 + i], name[i]) << i;
    }
    EXPECT_EQ(block_.bytes[127], 0);
    MemoryControls shown;
    SpreadInternetBlock(block_, shown);
    EXPECT_EQ(shown.GetText(1033), name.substr(0, 63));
  }
}

// Empty edits write only the two zeros at each field's start, bytes 0, 1, 64 and 65.
TEST_F(InternetBlockTest, EditsThatReadEmptyWriteOnlyTheFirstTwoZerosOfEachField) {
  GatherInternetBlock(controls_, block_);
  for (std::size_t i = 0; i < kInternetBlockSize; ++i) {
    const bool zero = i == 0 || i == 1 || i == 64 || i == 65;
    EXPECT_EQ(block_.bytes[i], zero ? 0 : 0xEE) << i;
  }
}

TEST_F(InternetBlockTest, AnAllZeroServerNameShowsAsEmpty) {
  InternetBlock b;
  const std::string id = "Telvora";
  std::copy(id.begin(), id.end(), b.bytes.begin());
  controls_.SetText(1033, u"old.server");
  // Spreading replaces the text a control held before with what the block holds.
  SpreadInternetBlock(b, controls_);
  EXPECT_EQ(controls_.GetText(1033), u"");
  EXPECT_EQ(controls_.GetText(1184), u"Telvora");
}

TEST_F(InternetBlockTest, JsonHoldsBothTexts) {
  controls_.SetText(1184, u"id\"1");
  controls_.SetText(1033, u"server.č");
  GatherInternetBlock(controls_, block_);
  EXPECT_EQ(InternetBlockToJson(block_),
            "{\n  \"userId\": \"id\\\"1\",\n  \"serverName\": \"server.č\"\n}");
}

}  // namespace
}  // namespace telvora
