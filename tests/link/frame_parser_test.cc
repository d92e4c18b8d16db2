// Frames byte for byte and the receive parser's state table.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "link/frame_header.h"
#include "link/frame_parser.h"
#include "link/reply_matcher.h"
#include "link/transport.h"

namespace telvora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Worked layout of a 17-byte request: sync 0xAA, four password bytes, command, address and length
// as little-endian 32-bit numbers, type (0x72 for a read), checksum, line feed. The checksum is
// the byte sum of the first 15 bytes: 0xAA+0x01+0x08+0x01+0x72 = 0x126, so 0x26 plus the password
// sum.
TEST(FrameEncoding, WorkedExampleOfNumberTableRead) {
  FrameHeader h = MakeRequest(1, 0x0800, 256, kTypeRead);
  SetPasswordBytes(h, u"5807");
  const Bytes frame = EncodeFrame(h, {});
  // '5'+'8'+'0'+'7' is 0xD4, so the checksum byte is 0x26+0xD4 = 0xFA.
  const std::uint8_t p = '5' + '8' + '0' + '7';
  const Bytes expected = {
      0xAA, '5',  '8',  '0',  '7',  0x01, 0x00, 0x08,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x72, static_cast<std::uint8_t>(0x26 + p),
      0x0A};
  EXPECT_EQ(frame, expected);
}

TEST(FrameEncoding, PayloadSectionAndSizes) {
  FrameHeader h = MakeRequest(1, 0, 3, kTypeWrite);
  const Bytes payload = {0x31, 0x32, 0x33};
  const Bytes frame = EncodeFrame(h, payload);
  ASSERT_EQ(frame.size(), 17U + 5U);
  // The payload checksum is the plain sum of the payload, without the sync byte: 0x31+0x32+0x33 =
  // 0x96.
  EXPECT_EQ(Bytes(frame.end() - 5, frame.end()), (Bytes{0x31, 0x32, 0x33, 0x96, 0x0A}));

  // A frame's size follows the payload actually passed, not the announced length: a read of 256 is
  // still 17 bytes, and a write of 128 is 17+128+2 = 147.
  EXPECT_EQ(EncodeFrame(MakeRequest(1, 0x0800, 256, kTypeRead), {}).size(), 17U);
  EXPECT_EQ(EncodeFrame(MakeRequest(1, 0x0800, 128, kTypeWrite), Bytes(128, 0xAA)).size(), 147U);
}

TEST(FrameEncoding, NumbersAreLittleEndianAndNothingIsEscaped) {
  // Values equal to the sync and line-feed bytes are placed in the fields as they are,
  // little-endian, with no escaping.
  FrameHeader h = MakeRequest(0x0A, 0x0A0B0C0D, 0xAA0A, kTypeRead);
  const auto section = EncodeHeaderSection(h);
  EXPECT_EQ(Bytes(section.begin() + 6, section.begin() + 10), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_EQ(Bytes(section.begin() + 10, section.begin() + 14), (Bytes{0x0A, 0xAA, 0x00, 0x00}));
  EXPECT_EQ(section[5], 0x0A);
  const auto numbers = EncodeHeaderSection(MakeRequest(1, 0x0800, 0, kTypeRead));
  EXPECT_EQ(Bytes(numbers.begin() + 6, numbers.begin() + 10), (Bytes{0x00, 0x08, 0x00, 0x00}));
}

TEST(FrameEncoding, ChecksumIncludesSyncByte) {
  FrameHeader h = MakeRequest(0, 0, 0, kTypeRead);
  SetPasswordBytes(h, u"");
  // With an empty password only the sync and type bytes count: 0xAA+0x72 = 0x11C, so 0x1C.
  EXPECT_EQ(EncodeHeaderSection(h)[15], 0x1C);
}

// Only the first four UTF-16 units are kept, each cut to its low byte (U+0158 becomes 0x58), and
// shorter text is padded with zeros.
TEST(FrameEncoding, PasswordRule) {
  struct Case {
    std::u16string text;
    std::array<std::uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {u"5807", {'5', '8', '0', '7'}},
      {u"ab", {'a', 'b', 0, 0}},
      {u"123456", {'1', '2', '3', '4'}},
      {u"\u0158xyz", {0x58, 'x', 'y', 'z'}},
      {u"", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PasswordFromText(c.text), c.bytes);
    FrameHeader h;
    SetPasswordBytes(h, c.text);
    EXPECT_EQ(h.password, c.bytes);
  }
}

TEST(FrameEncoding, HeaderRoundTrip) {
  FrameHeader h = MakeRequest(10, 0xDEADBEEF, 0x01020304, kTypeAccepted);
  SetPasswordBytes(h, u"ABCD");
  EXPECT_EQ(DecodeHeaderFields(EncodeHeaderFields(h)), h);
}

// The parser alone: bytes in, events out.
class ParserTest : public ::testing::Test {
 protected:
  // Feeds the bytes and keeps every event.
  std::vector<ParseEvent> Feed(const Bytes& bytes) {
    std::vector<ParseEvent> events;
    // parser_ keeps its state between calls, so successive Feed calls act as one continuous
    // stream.
    FeedAll(parser_, bytes, [&](const ParseEvent& e) { events.push_back(e); });
    return events;
  }
  std::vector<ParseEvent> Frames(const Bytes& bytes) {
    std::vector<ParseEvent> frames;
    for (ParseEvent& e : Feed(bytes)) {
      if (e.kind == ParseEvent::Kind::kFrame) frames.push_back(std::move(e));
    }
    return frames;
  }
  static Bytes Reply(std::uint8_t type, const Bytes& payload, std::uint8_t command = 4) {
    // Replies reuse the request layout with address 0 and the payload's size as the length.
    FrameHeader h = MakeRequest(command, 0, static_cast<std::uint32_t>(payload.size()), type);
    return EncodeFrame(h, payload);
  }

  FrameParser parser_;
};

TEST_F(ParserTest, EmptyReplyCompletesAfterSeventeenBytes) {
  const Bytes frame = Reply(kTypeAccepted, {});
  // Sixteen of the seventeen bytes yield no event; only the closing line feed completes the frame.
  EXPECT_TRUE(Feed(Bytes(frame.begin(), frame.end() - 1)).empty());
  const auto events = Feed({frame.back()});
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].kind, ParseEvent::Kind::kFrame);
  EXPECT_EQ(events[0].header.type, kTypeAccepted);
  EXPECT_TRUE(events[0].payload.empty());
  EXPECT_FALSE(parser_.InFrame());
}

TEST_F(ParserTest, PayloadIsHandedOverOnlyWithItsLineFeed) {
  const Bytes frame = Reply(kTypeAccepted, {0x31, 0x32, 0x33});
  EXPECT_EQ(Bytes(frame.end() - 5, frame.end()), (Bytes{0x31, 0x32, 0x33, 0x96, 0x0A}));
  EXPECT_TRUE(Feed(Bytes(frame.begin(), frame.end() - 1)).empty());
  const auto frames = Frames({0x0A});
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].payload, (Bytes{0x31, 0x32, 0x33}));
}

// Sync and line-feed values in the password, command, address and payload must not start or end a
// frame, since fields are taken by position.
TEST_F(ParserTest, SyncAndLineFeedInsideFieldsAreData) {
  FrameHeader h = MakeRequest(0xAA, 0x0AAA0A0A, 4, kTypeAccepted);
  h.password = {0xAA, 0x0A, 0xAA, 0x0A};
  const Bytes payload = {0xAA, 0x0A, 0xAA, 0x0A};
  const auto frames = Frames(EncodeFrame(h, payload));
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].header, h);
  EXPECT_EQ(frames[0].payload, payload);
}

TEST_F(ParserTest, BadHeaderChecksumOfSyncValueDoesNotStartAFrame) {
  // Choose a header whose correct checksum is not 0xAA, then send 0xAA in its place.
  Bytes frame = Reply(kTypeAccepted, {});
  // Guards that the byte really changes, so the drop is caused by a wrong checksum.
  ASSERT_NE(frame[15], 0xAA);
  frame[15] = 0xAA;
  Bytes stream = frame;
  const Bytes good = Reply(kTypeRefused, {});
  // The good frame after the spoilt one shows the parser resynchronises and decodes it.
  stream.insert(stream.end(), good.begin(), good.end());
  const auto events = Feed(stream);
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].kind, ParseEvent::Kind::kDropped);
  EXPECT_EQ(events[0].reason, DropReason::kHeaderChecksum);
  EXPECT_EQ(events[1].header.type, kTypeRefused);
}

// Every way a frame or line fails is reported once, with its reason, and hands over nothing.
TEST_F(ParserTest, FailuresAreDroppedWithTheirReason) {
  // Takes the frame by value, so each case spoils its own copy.
  auto corrupt = [](Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
  };
  const Bytes empty = Reply(kTypeAccepted, {});
  const Bytes three = Reply(kTypeAccepted, {1, 2, 3}, 8);
  FrameHeader huge = MakeRequest(1, 0, FrameParser::kMaxPayload + 1, kTypeAccepted);
  // Only the 17-byte header section is fed: announcing kMaxPayload+1 is enough to drop it.
  const auto hugeHeader = EncodeHeaderSection(huge);
  struct Case {
    const char* name;
    Bytes bytes;
    DropReason reason;
  };
  // Offsets: 15 and 16 are the header checksum and line feed; with three payload bytes at 17 to
  // 19, 20 is the payload checksum and 21 its line feed. Notices start "WRL: ", carry up to 17
  // characters and end with "\r\n".
  const Case cases[] = {
      {"header checksum", corrupt(empty, 15, static_cast<std::uint8_t>(empty[15] + 1)),
       DropReason::kHeaderChecksum},
      {"header line feed", corrupt(empty, 16, 0x0D), DropReason::kHeaderEnd},
      {"payload checksum", corrupt(three, 20, static_cast<std::uint8_t>(three[20] ^ 0xFF)),
       DropReason::kPayloadChecksum},
      {"payload line feed", corrupt(three, 21, 0x00), DropReason::kPayloadEnd},
      {"announces too much", Bytes(hugeHeader.begin(), hugeHeader.end()), DropReason::kTooLong},
      {"notice prefix", {'W', 'R', 'X', ':', ' '}, DropReason::kNoticePrefix},
      {"notice of 18 characters", Bytes{'W', 'R', 'L', ':', ' ', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', '0', '1', '2', '3', '4', '5', '6', '7', '8'},
       DropReason::kNoticeTooLong},
      {"notice without line feed",
       {'W', 'R', 'L', ':', ' ', 'a', '\r', 'X'},
       DropReason::kNoticeEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset clears any state left by the previous case.
    parser_.Reset();
    const auto events = Feed(c.bytes);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, ParseEvent::Kind::kDropped);
    EXPECT_EQ(events[0].reason, c.reason);
    EXPECT_FALSE(parser_.InFrame());
  }
}

TEST_F(ParserTest, NoticeLines) {
  struct Case {
    std::string line;
    bool complete;
    std::string text;
  };
  const Case cases[] = {
      {"WRL: \r\n", true, ""},
      {"WRL: 12345678901234567\r\n", true, "12345678901234567"},  // 17 characters
      {"WRL: GSM OK\r\n", true, "GSM OK"},
      {"WRL: 123456789012345678\r\n", false, ""},  // an 18th drops the line
  };
  for (const Case& c : cases) {
    parser_.Reset();
    const auto events = Feed(Bytes(c.line.begin(), c.line.end()));
    // The notice text excludes the prefix and the closing "\r\n", and may be empty.
    const bool notice = !events.empty() && events.back().kind == ParseEvent::Kind::kNotice;
    EXPECT_EQ(notice, c.complete) << c.line;
    if (notice) {
      EXPECT_EQ(events.back().notice, c.text);
    }
  }
}

TEST_F(ParserTest, FailedNoticePrefixSwallowsItsFiveBytes) {
  // "W" and four bytes that are not "RL: ": the 0xAA among them is not a frame start.
  Bytes stream = {'W', 0xAA, 'x', 'y', 'z'};
  const Bytes tail = Reply(kTypeAccepted, {});
  // The tail starts after its own sync byte, so the only 0xAA in the stream is the one swallowed
  // with the notice prefix, and no frame may come out.
  stream.insert(stream.end(), tail.begin() + 1, tail.end());
  EXPECT_TRUE(Frames(stream).empty());
  EXPECT_FALSE(parser_.InFrame());
}

TEST_F(ParserTest, ResetDropsAHalfReceivedFrame) {
  const Bytes frame = Reply(kTypeAccepted, {});
  EXPECT_TRUE(Feed(Bytes(frame.begin(), frame.begin() + 8)).empty());
  EXPECT_TRUE(parser_.InFrame());
  // Reset returns true only when it discards a half-received frame, and false when the parser is
  // idle, as checked at the end.
  EXPECT_TRUE(parser_.Reset());
  // The rest of the frame, without its start, must give nothing; a whole frame after it still
  // parses.
  EXPECT_TRUE(Frames(Bytes(frame.begin() + 8, frame.end())).empty());
  EXPECT_EQ(Frames(frame).size(), 1U);
  EXPECT_FALSE(parser_.Reset());
}

TEST_F(ParserTest, TwoFramesInOneFeedGiveTwoEventsInOrder) {
  Bytes stream = Reply(kTypeAccepted, {}, 4);
  const Bytes second = Reply(kTypeRefused, {}, 6);
  stream.insert(stream.end(), second.begin(), second.end());
  const auto frames = Frames(stream);
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].header.command, 4);
  EXPECT_EQ(frames[1].header.command, 6);
}

// Whatever the line carried before, a reset (a pause) and a good frame give exactly that
// frame, and only frames that passed every check ever come out.
TEST_F(ParserTest, RecoversFromAnyNoiseAfterAReset) {
  // A fixed seed makes every round reproducible.
  std::mt19937 random(20261211);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(1, 400);
  const Bytes good = Reply(kTypeAccepted, {1, 2, 3}, 6);
  for (int round = 0; round < 500; ++round) {
    Bytes noise(static_cast<std::size_t>(length(random)));
    for (auto& b : noise) b = static_cast<std::uint8_t>(byte(random));
    for (const ParseEvent& e : Frames(noise)) {
      // Any frame the noise happens to form must still be consistent: its payload matches its
      // announced length.
      EXPECT_EQ(e.payload.size(), e.header.length);
      EXPECT_EQ(EncodeFrame(e.header, e.payload).back(), kLineFeed);
    }
    // The reset stands for the pause that clears whatever half-frame the noise left open.
    parser_.Reset();
    const auto frames = Frames(good);
    ASSERT_EQ(frames.size(), 1U) << "round " << round;
    EXPECT_EQ(frames[0].header.command, 6);
    EXPECT_EQ(frames[0].payload, (Bytes{1, 2, 3}));
  }
}

// The unit's side of the line: a read's length asks for bytes and its frame ends with its
// header, only a write carries a payload, and nothing from the tool is a notice line.
TEST(RequestParser, TakesRequestsAsTheUnitDoes) {
  const auto request = [](std::uint32_t length, std::uint8_t type, const Bytes& payload = {}) {
    return EncodeFrame(MakeRequest(1, 0x0800, length, type), payload);
  };
  const auto then = [](Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  const Bytes read = request(256, kTypeRead);
  const Bytes write = request(3, kTypeWrite, {0xAA, 0x0A, 'W'});
  // A write announcing kMaxWritePayload+1 with no payload: its header alone is dropped as
  // kTooLong, and the read after it still parses.
  const Bytes tooLong = request(FrameParser::kMaxWritePayload + 1, kTypeWrite);
  using K = ParseEvent::Kind;
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<K> kinds;
    std::vector<Bytes> payloads;  // of the frames
  };
  const Case cases[] = {
      {"read", read, {K::kFrame}, {{}}},
      {"read of more than any frame", request(0xFFFFFFFF, kTypeRead), {K::kFrame}, {{}}},
      {"write", write, {K::kFrame}, {{0xAA, 0x0A, 'W'}}},
      {"write of nothing", request(0, kTypeWrite), {K::kFrame}, {{}}},
      {"read then write", then(read, write), {K::kFrame, K::kFrame}, {{}, {0xAA, 0x0A, 'W'}}},
      {"write of more than a frame", then(tooLong, read), {K::kDropped, K::kFrame}, {{}}},
      {"what looks like a notice",
       then(Bytes{'W', 'R', 'L', ':', ' ', 'x', '\r', '\n'}, read),
       {K::kFrame},
       {{}}},
      {"a 'W' before a frame", then(Bytes{'W'}, read), {K::kFrame}, {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh parser in request mode.
    FrameParser parser(FrameParser::Receives::kRequests);
    std::vector<K> kinds;
    std::vector<Bytes> payloads;
    FeedAll(parser, c.bytes, [&](const ParseEvent& e) {
      kinds.push_back(e.kind);
      if (e.kind == K::kFrame) payloads.push_back(e.payload);
      if (e.kind == K::kDropped) {
        EXPECT_EQ(e.reason, DropReason::kTooLong);
      }
    });
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(payloads, c.payloads);
    EXPECT_FALSE(parser.InFrame());
  }
  // The replies' parser waits for the read's 256 bytes.
  FrameParser replies;
  FeedAll(replies, read, [](const ParseEvent&) { ADD_FAILURE(); });
  // In reply mode the read's 256 is taken as a payload still to come: 256 bytes plus its checksum
  // and line feed, 258 in all.
  EXPECT_EQ(replies.BytesStillExpected(), 256U + 2U);
}

TEST(ReplyMatcher, OnlyTheFirstGoodFrameOfTheAwaitedCommandAndAddressAnswers) {
  const auto frame = [](std::uint8_t command, std::uint32_t address, const Bytes& payload) {
    return EncodeFrame(
        MakeRequest(command, address, static_cast<std::uint32_t>(payload.size()), kTypeAccepted),
        payload);
  };
  // This frame completes before Expect is called, so it is foreign even though its command
  // matches.
  Bytes line = frame(1, 0x0400, {1, 2, 3});  // before the request: answers nothing
  const std::size_t sent = line.size();
  Bytes broken = frame(1, 0x0800, {9, 9});
  // The byte before the closing line feed is the payload checksum.
  broken[broken.size() - 2] ^= 0xFF;                // payload checksum spoilt
  for (const Bytes& part : {frame(1, 0x0400, {4}),  // a late answer to another address
                            broken, frame(2, 0x0800, {5}), frame(1, 0x0800, {6, 7}),
                            frame(1, 0x0800, {8})}) {  // the last comes after the answer
    line.insert(line.end(), part.begin(), part.end());
  }

  FrameParser parser;
  ReplyMatcher matcher;
  std::vector<ReplyMatcher::Verdict> verdicts;
  Bytes answer;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Expect is called just before the first byte after the early frame, as a request would be
    // sent at that point.
    if (i == sent) matcher.Expect(1, 0x0800);
    ParseEvent event;
    // Feed returns true only for the byte that completes an event; the matcher sees only events.
    if (!parser.Feed(line[i], event)) continue;
    verdicts.push_back(matcher.Take(event));
    if (verdicts.back() == ReplyMatcher::Verdict::kAnswer) answer = event.payload;
  }
  using V = ReplyMatcher::Verdict;
  EXPECT_EQ(verdicts, (std::vector<V>{V::kForeign, V::kForeign, V::kDropped, V::kForeign,
                                      V::kAnswer, V::kForeign}));
  EXPECT_EQ(answer, (Bytes{6, 7}));
  // After the answer the matcher is closed, which is why the last matching frame counts as
  // foreign.
  EXPECT_FALSE(matcher.Open());
}

}  // namespace
}  // namespace telvora
