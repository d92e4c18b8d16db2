// What the relay's logs may show of what came from outside or carries the password: control
// characters written out, and the frame text's password characters masked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/commands.h"
#include "link/frame_header.h"
#include "relay/frame_text.h"
#include "relay/relay_protocol.h"
#include "text/visible_text.h"

namespace telvora {
namespace {

TEST(VisibleText, ControlCharactersAreWrittenOut) {
  struct Case {
    std::string in;
    std::string bytes;    // as a line of the server's log
    std::u16string text;  // as the client's log, which keeps its lines
  };
  const std::vector<Case> cases = {
      {"Telvora", "Telvora", u"Telvora"},
      {"\x1b[31mred", "\\x1b[31mred", u"\\x1b[31mred"},
      {"a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd", u"a\nb\tc\\x0dd"},
      {std::string("nul\0end", 7), "nul\\x00end", u"nul\\x00end"},
      {"del\x7f", "del\\x7f", u"del\\x7f"},
      {"back\\slash", "back\\x5cslash", u"back\\slash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VisibleBytes(c.in), c.bytes) << c.in;
    const std::u16string wide(c.in.begin(), c.in.end());
    EXPECT_EQ(VisibleText(wide), c.text) << c.in;
  }
  // Bytes beyond ASCII leave the server's log as escapes, so a line is plain ASCII; the
  // client's log keeps Czech letters and writes out only the C1 controls.
  EXPECT_EQ(VisibleBytes("\xc5\x99\x9b"), "\\xc5\\x99\\x9b");
  EXPECT_EQ(VisibleText(u"přenos\u009b2J\u0081"), u"přenos\\x9b2J\\x81");
}

FrameHeader Header(std::uint8_t command, std::u16string_view password, std::uint32_t length) {
  FrameHeader h = MakeRequest(command, 0x0400, length, kTypeWrite);
  SetPasswordBytes(h, password);
  return h;
}

std::string TextOf(const FrameHeader& h, const std::vector<std::uint8_t>& payload) {
  return EncodeFrameText(h, payload, !payload.empty());
}

std::u16string Wide(const std::string& s) {
  std::u16string out;
  for (const char c : s) out.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(c)));
  return out;
}

TEST(FrameTextMasking, FrameTextsThatDifferOnlyInThePasswordLookTheSame) {
  const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7};
  const std::u16string passwords[] = {u"5807", u"0000", u"\u00ff\u00ff\u00ff\u00ff", u"9146"};
  for (const std::uint8_t command : {cmd::kBlock, cmd::kFirmware, cmd::kCredit}) {
    const std::u16string first =
        MaskFrameText(Wide(TextOf(Header(command, passwords[0], 7), data)));
    for (const std::u16string& password : passwords) {
      const std::string text = TextOf(Header(command, password, 7), data);
      const std::u16string masked = MaskFrameText(Wide(text));
      EXPECT_EQ(masked, first) << int{command};
      // Only the password's characters went: the rest of the frame is still there to read.
      EXPECT_EQ(masked.size(), text.size());
      EXPECT_EQ(masked.substr(0, 1), Wide(text.substr(0, 1)));
      EXPECT_EQ(masked.substr(7, 13), Wide(text.substr(7, 13)));
      EXPECT_EQ(masked.substr(24), Wide(text.substr(24)));
    }
  }
  // What the request asks still shows: another address gives another masked text.
  FrameHeader other = Header(cmd::kBlock, u"5807", 7);
  other.address = 0x0800;
  EXPECT_NE(MaskFrameText(Wide(TextOf(other, data))),
            MaskFrameText(Wide(TextOf(Header(cmd::kBlock, u"5807", 7), data))));
}

TEST(FrameTextMasking, APasswordChangeHidesItsNewPassword) {
  const std::string a = TextOf(Header(cmd::kPassword, u"5807", 5), {'1', '2', '3', '4', 0});
  const std::string b = TextOf(Header(cmd::kPassword, u"5807", 5), {'9', '8', '7', '6', 0});
  const std::u16string masked = MaskFrameText(Wide(a));
  EXPECT_EQ(masked, MaskFrameText(Wide(b)));
  EXPECT_EQ(masked.substr(24), std::u16string(a.size() - 24, u'*'));
}

TEST(FrameTextMasking, RequestLinesAndReplyBodiesAreMaskedWhereTheyCarryAFrame) {
  const std::string frame = TextOf(Header(cmd::kFirmware, u"5807", 0), {});
  std::string masked = frame;
  for (const std::size_t i : {1, 2, 3, 4, 5, 6, 20, 21}) masked[i] = '*';

  struct Case {
    std::string in;
    std::string out;
  };
  const std::string head = "GET relay/cl?sid=a=b&crc=1234&rnd=9877";
  const std::vector<Case> requests = {
      {head + "&c0=" + frame + "\r\n\r\n", head + "&c0=" + masked + "\r\n\r\n"},
      {head + "&c12=" + frame + "\r\n\r\n", head + "&c12=" + masked + "\r\n\r\n"},
      // Without a frame piece nothing is touched, an '=' in the user id notwithstanding.
      {"GET relay/rd?sid=x&c0=ABCDEFGH&crc=1234&rnd=9877\r\n\r\n",
       "GET relay/rd?sid=x&c0=ABCDEFGH&crc=1234&rnd=9877\r\n\r\n"},
  };
  for (const Case& c : requests) {
    EXPECT_EQ(MaskRelayRequest(Wide(c.in)), Wide(c.out)) << c.in;
  }

  const std::vector<Case> bodies = {
      {"200\n" + frame, "200\n" + masked},
      {"200\r\n" + frame + "\r\n", "200\r\n" + masked + "\r\n"},
      // Not the shape of a frame text: left for the reader as it is.
      {"404\nnot found", "404\nnot found"},
      {"200\n" + frame.substr(0, 20), "200\n" + frame.substr(0, 20)},
      {"504\n", "504\n"},
  };
  for (const Case& c : bodies) {
    EXPECT_EQ(MaskRelayReplyBody(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace telvora
