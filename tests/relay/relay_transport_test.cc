// The relay transport against a scripted server on loopback: the requests byte for byte, the
// relay log line by line, the unit's reply frames, every way a transfer can fail, and the
// bounds of its waits.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <numeric>
#include <thread>

#include "link/frame_header.h"
#include "relay/relay_protocol.h"
#include "relay/relay_query.h"
#include "relay_fixture.h"
#include "scripted_server.h"

namespace telvora {
namespace {

using test::ExchangeLines;
using test::FromSixBit;
using Script = test::Reply;
using test::ScriptedServer;
using test::SixBit;

// The exact 6-bit frame text the client is expected to send as c0 for a firmware query; tests
// compare requests and logs against it character for character.
constexpr const char* kFirmwareText = "kdUyMD]EAAAAAAAAAABs~AiA";

// A frame text as the log shows it, written out here apart from the client's masking: the
// characters built from the password bytes (1 to 6) and from the header checksum (20, 21)
// are stars.
std::string MaskedByHand(std::string text) {
  // The bound check lets shorter texts through: a 24-character header gets all eight positions
  // starred, while a 5-character text has only positions 1 to 4 replaced.
  for (const std::size_t i : {1, 2, 3, 4, 5, 6, 20, 21}) {
    if (i < text.size()) {
      text[i] = '*';
    }
  }
  return text;
}

using namespace std::chrono_literals;

// "200\n" and the 6-bit text of a reply frame, as a relay server hands back the unit's answer.
std::string FrameReply(const FrameHeader& h, const std::vector<std::uint8_t>& payload) {
  // The header section always becomes 24 characters of text. For example, a 7-byte payload plus
  // its checksum and line feed is 9 bytes, which SixBit turns into 12 more characters.
  const auto section = EncodeHeaderSection(h);
  std::string text = SixBit({section.begin(), section.end()});
  // The payload section depends on the header's length field, not on the vector. A refused frame
  // built with length 0 therefore gets no payload text, even if bytes are passed.
  if (h.length != 0) {
    std::vector<std::uint8_t> p = payload;
    p.push_back(Checksum8(payload));
    p.push_back(kLineFeed);
    text += SixBit(p);
  }
  // Tests that need other separators edit the result, for example by inserting "\r" at position 3
  // to get "200\r\n".
  return "200\n" + text;
}

// Used with strings built by appending '\0', so the trailing zero byte the firmware text needs is
// kept.
std::vector<std::uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// The frame text of a frame request ("&c<index>=" up to the closing "\r\n\r\n").
struct FramePiece {
  // -1 marks a request in which no "&c...=" piece was found.
  int index = -1;
  std::string text;
};
// rfind takes the last "&c". The sid, crc and rnd parameters come earlier, so the frame parameter
// is the one picked. For example, "...&c10=ABCD\r\n\r\n" gives index 10 and text "ABCD".
FramePiece FrameOf(const std::string& request) {
  FramePiece piece;
  const std::size_t c = request.rfind("&c");
  const std::size_t eq = request.find('=', c);
  if (c == std::string::npos || eq == std::string::npos) {
    return piece;
  }
  piece.index = std::stoi(request.substr(c + 2, eq - c - 2));
  // The last four characters are dropped because every request ends in "\r\n\r\n".
  piece.text = request.substr(eq + 1, request.size() - eq - 1 - 4);
  return piece;
}

// Reads four bytes as little-endian: 00 04 00 00 at `at` gives 0x0400. The top byte is widened
// before the 24-bit shift, so a byte of 0x80 or more does not reach the sign bit of an int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A server that answers like a unit behind it: every frame request with an accepted frame
// of its command, address and length (a read's bytes are a pattern of the address), the
// opening and closing requests with "200\n".
Script UnitLike() {
  // The opening (/rd?) and closing (/st?) requests carry no "/cl?" and get a bare status.
  return Script::Made([](const std::string& request) -> std::string {
    if (request.find("/cl?") == std::string::npos) return "200\n";
    const FramePiece piece = FrameOf(request);
    // The first 24 characters decode to the header bytes. Byte 5 is the command, 6 to 9 the
    // address, 10 to 13 the length and 14 the type. Only a read is answered with a payload of the
    // asked length; anything else gets length 0.
    const std::vector<std::uint8_t> h = FromSixBit(piece.text.substr(0, 24));
    const std::uint32_t address = Le32(h, 6);
    const std::uint32_t length = h[14] == kTypeRead ? Le32(h, 10) : 0;
    std::vector<std::uint8_t> payload(length);
    for (std::uint32_t i = 0; i < length; ++i) {
      // The pattern is truncated to a byte. For address 0x0400 and i = 1, 0x401 * 7 = 0x1C07,
      // which stores 0x07. A reader can predict every byte from the address alone.
      payload[i] = static_cast<std::uint8_t>((address + i) * 7);
    }
    return FrameReply(MakeRequest(h[5], address, length, kTypeAccepted), payload);
  });
}

class RelayClientTest : public test::RelayFixture {
 protected:
  void Use(const ScriptedServer& server) { settings_.port = server.port(); }
};

// With the default fallback every request gets a bare "200\n", so the frame request gets no frame
// back.
TEST_F(RelayClientTest, FirmwareQuerySendsThreeRequestsByteForByte) {
  ScriptedServer server;
  Use(server);
  const Reply r = Firmware();
  // The server handed back no frame, so nothing reached the caller.
  EXPECT_EQ(r.outcome, Outcome::kNoReply);
  EXPECT_EQ(transport().RelayCounts().repliesWithoutFrame, 1U);
  // Each request is one line holding the server name, path and query, followed by an empty line.
  // The opening, frame and closing requests differ only in their path and the c0 piece.
  EXPECT_EQ(
      server.Requests(),
      (std::vector<std::string>{"GET 127.0.0.1/rd?sid=Telvora&crc=1234&rnd=9877\r\n\r\n",
                                std::string("GET 127.0.0.1/cl?sid=Telvora&crc=1234&rnd=9877&c0=") +
                                    kFirmwareText + "\r\n\r\n",
                                "GET 127.0.0.1/st?sid=Telvora&crc=1234&rnd=9877\r\n\r\n"}));
  // The socket is closed by the time the query returns, not when the fixture goes away.
  EXPECT_FALSE(transport().Connected());
}

TEST_F(RelayClientTest, AnEmptyUserIdentifierLeavesNothingBetweenItsNeighbours) {
  ScriptedServer server;
  Use(server);
  // An empty user identifier must still leave "sid=" in place, with nothing dropped between it and
  // "&crc".
  settings_.user.clear();
  Firmware();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[0], "GET 127.0.0.1/rd?sid=&crc=1234&rnd=9877\r\n\r\n");
  EXPECT_EQ(requests[2], "GET 127.0.0.1/st?sid=&crc=1234&rnd=9877\r\n\r\n");
}

TEST_F(RelayClientTest, AnEmptyServerNameIsLeftToTheSystemsLookup) {
  // The listener is created and destroyed in this block, so its port was free a moment ago and
  // nothing listens on it now.
  std::uint16_t closedPort = 0;
  {
    ScriptedServer gone;
    closedPort = gone.port();
  }
  settings_.port = closedPort;
  settings_.server.clear();
  // No series began, so neither of the posted codes (215, 199) appears.
  EXPECT_EQ(Firmware().outcome, Outcome::kNoReply);
  EXPECT_TRUE(Posted().empty());
  // Some resolvers know no host by the empty name, others take it for this machine, where
  // nothing listens on the port chosen here.
  const std::string start = "připojuji na internet\n" + test::SocketLines();
  const std::string log = Log();
  // Either log is accepted because the empty name resolves differently per system. The second form
  // stops before the "refused" line that a plain closed port adds elsewhere.
  EXPECT_TRUE(log == start + "Hostname nenalezen\n" ||
              log == start + "Hostname nalezen\nchyba spojení se serverem\n")
      << log;
}

TEST_F(RelayClientTest, ABlockReadSendsOneFrameRequestPerChunk) {
  ScriptedServer server(UnitLike());
  Use(server);
  // 690 bytes in chunks of 256 gives 256 + 256 + 178, so three frame requests sit between the
  // opening and closing ones.
  EXPECT_TRUE(Read(0x0400, 690, 256).ok());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5U);
  EXPECT_TRUE(requests[0].find("/rd?") != std::string::npos);
  EXPECT_TRUE(requests[4].find("/st?") != std::string::npos);
  const std::uint32_t lengths[] = {256, 256, 178};
  for (std::size_t i = 0; i < 3; ++i) {
    const FramePiece piece = FrameOf(requests[i + 1]);
    EXPECT_EQ(piece.index, static_cast<int>(i));
    ASSERT_EQ(piece.text.size(), 24U) << "a read carries no payload";
    const std::vector<std::uint8_t> header = FromSixBit(piece.text);
    // The command byte is the same for every chunk of the block.
    EXPECT_EQ(header[5], 1);
    // The address advances by one chunk per request: 0x0400, 0x0500, 0x0600.
    EXPECT_EQ(Le32(header, 6), 0x0400U + 256U * static_cast<std::uint32_t>(i));
    EXPECT_EQ(Le32(header, 10), lengths[i]);
    EXPECT_EQ(header[14], 'r');
    // Byte 15 checks bytes 0 to 14, and byte 16 is the line feed that ends the header section.
    EXPECT_EQ(header[15], Checksum8(std::span(header.data(), 15)));
    EXPECT_EQ(header[16], 0x0A);
  }
}

TEST_F(RelayClientTest, ASeriesWithoutExchangesSendsOnlyTheOpeningAndClosingRequests) {
  ScriptedServer server;
  Use(server);
  Session();
  Request whole;
  whole.command = cmd::kBlock;
  whole.address = 0x4000;
  whole.type = kTypeWrite;
  // An empty exchange list still opens and closes the series on the server.
  EXPECT_EQ(transport().BeginSeries(whole, {}), Outcome::kDone);
  EXPECT_EQ(transport().EndSeries(whole, {}), Outcome::kDone);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_TRUE(requests[0].find("/rd?") != std::string::npos);
  EXPECT_TRUE(requests[1].find("/st?") != std::string::npos);
  // Only 215 is posted here. A completed query elsewhere posts 215 and then 199.
  EXPECT_EQ(Posted(), std::vector<int>{215});
  // A write of nothing through the session sends nothing at all.
  const std::vector<std::uint8_t> none;
  // Zero bytes split into zero chunks, so not even the opening request goes out.
  EXPECT_TRUE(Write(0x4000, none, 128).ok());
  EXPECT_EQ(server.Requests().size(), 2U);
}

TEST_F(RelayClientTest, AWriteChunkCarriesItsPayloadAsText) {
  ScriptedServer server;
  Use(server);
  std::vector<std::uint8_t> data(128);
  // 0xFF bytes give the two characters above printable ASCII.
  std::iota(data.begin(), data.end(), std::uint8_t{0xC0});
  // FF FF FF splits into four 6-bit values of 63, each written as 0x41 + 63 = 0x80. FB EF BE
  // splits into four 62s, written as 0x7F.
  data[0] = data[1] = data[2] = 0xFF;
  data[3] = 0xFB;
  data[4] = 0xEF;
  data[5] = 0xBE;
  Write(0x4000, data, 128);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3U);
  const FramePiece piece = FrameOf(requests[1]);
  EXPECT_EQ(piece.index, 0);
  // 128 payload bytes plus checksum and line feed make 130 bytes. Padding to 132 gives 44 groups
  // of 4, which is 176 characters.
  ASSERT_EQ(piece.text.size(), 24U + 176U);
  EXPECT_EQ(piece.text.substr(24, 8), "\x80\x80\x80\x80\x7F\x7F\x7F\x7F");
  const std::vector<std::uint8_t> section = FromSixBit(piece.text.substr(24));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), section.begin()));
  EXPECT_EQ(section[128], Checksum8(data));
  EXPECT_EQ(section[129], 0x0A);
  // The two zero bytes are the padding that completed the last group of three.
  EXPECT_EQ(section[130], 0);
  EXPECT_EQ(section[131], 0);
}

TEST_F(RelayClientTest, TheEleventhChunkHasATwoDigitIndex) {
  ScriptedServer server(UnitLike());
  Use(server);
  // Eleven one-byte chunks give thirteen requests; the last chunk's index needs two digits, and
  // FrameOf parses any digit count.
  EXPECT_TRUE(Read(0x0800, 11, 1).ok());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 13U);
  for (int i = 0; i <= 10; ++i) {
    EXPECT_EQ(FrameOf(requests[static_cast<std::size_t>(i + 1)]).index, i);
  }
  EXPECT_NE(requests[11].find("&c10="), std::string::npos);
}

TEST_F(RelayClientTest, ACompleteQueryLogsEveryStepInOrder) {
  ScriptedServer server;
  Use(server);
  const std::vector<std::uint8_t> firmware = Bytes(std::string("TELVORA 14.01.21") + '\0');
  // The firmware text is 16 characters plus its zero, hence length 17. The caller gets the text
  // without the zero.
  const std::string frameReply = FrameReply(MakeRequest(4, 0, 17, kTypeAccepted), firmware);
  // The three queued replies answer the opening, frame and closing requests in that order.
  server.Queue(Script::Body("200\n"));
  server.Queue(Script::Body(frameReply));
  server.Queue(Script::Body("200\n"));

  const QueryAnswer a = QueryFirmwareThroughRelay(settings_, observer_, Password());
  EXPECT_EQ(a.outcome, Outcome::kDone);
  EXPECT_EQ(a.text, u"TELVORA 14.01.21");
  EXPECT_EQ(Posted(), (std::vector<int>{215, 199}));

  // ExchangeLines takes the request, the reply as logged, the reply's leading number and that
  // number as eight hex digits, so 200 appears as 000000c8.
  const std::string expected =
      "připojuji na internet\n" +
      ExchangeLines("GET 127.0.0.1/rd?sid=Telvora&crc=1234&rnd=9877\r\n\r\n", "200\n", "200",
                    "000000c8") +
      ExchangeLines(std::string("GET 127.0.0.1/cl?sid=Telvora&crc=1234&rnd=9877&c0=") +
                        MaskedByHand(kFirmwareText) + "\r\n\r\n",
                    "200\n" + MaskedByHand(frameReply.substr(4)), "200", "000000c8") +
      ExchangeLines("GET 127.0.0.1/st?sid=Telvora&crc=1234&rnd=9877\r\n\r\n", "200\n", "200",
                    "000000c8") +
      "konec přenosu\nsocket ukončen\n";
  EXPECT_EQ(Log(), expected);
}

// Replies are logged as they came, their control characters written out but their line breaks
// kept.
TEST_F(RelayClientTest, RepliesAreLoggedAsTheyCame) {
  // Each case gives the raw reply, the text expected in the log, the number parsed from its start
  // and that number in hex.
  struct Case {
    const char* what;
    Script reply;
    std::string logged;
    std::string value;
    std::string hex;
  };
  // Worked cases: "123abc" parses as 123 = 0x7b, and a leading letter gives 0. Pieces sent 30 ms
  // apart are joined before logging. Of 9001 bytes only 8191 are logged. CR becomes \x0d while LF
  // and TAB stay. A zero byte ends both the logged text and the number.
  const std::vector<Case> cases = {
      {"digits then letters", Script::Body("123abc"), "123abc", "123", "0000007b"},
      {"a letter first", Script::Body("abc123"), "abc123", "0", "00000000"},
      {"nothing", Script::Body(""), "", "0", "00000000"},
      {"in pieces", Script::Pieces({"4", "04", "\nnot ", "found"}, std::chrono::milliseconds(30)),
       "404\nnot found", "404", "00000194"},
      {"beyond the buffer", Script::Body("7" + std::string(9000, 'x')),
       "7" + std::string(8190, 'x'), "7", "00000007"},
      {"control characters", Script::Body("200\n\x1b[2J\rok\x07\tend\x7f"),
       "200\n\\x1b[2J\\x0dok\\x07\tend\\x7f", "200", "000000c8"},
      {"a zero byte inside",
       Script::Body(std::string("12\0"
                                "34",
                                5)),
       "12", "12", "0000000c"},
  };
  for (const Case& c : cases) {
    // The case's reply is the fallback, so the opening and the closing request both get it.
    ScriptedServer server(c.reply);
    Use(server);
    ClearLog();
    Session();
    // The opening reply's content does not decide the outcome: even "abc123", parsed as 0, still
    // gives kDone.
    EXPECT_EQ(transport().BeginSeries(FirmwareRequest(), {}), Outcome::kDone) << c.what;
    EXPECT_EQ(transport().EndSeries(FirmwareRequest(), {}), Outcome::kDone) << c.what;
    const std::string exchange = ExchangeLines(
        "GET 127.0.0.1/rd?sid=Telvora&crc=1234&rnd=9877\r\n\r\n", c.logged, c.value, c.hex);
    // starts_with is used because the closing exchange and socket lines follow.
    EXPECT_TRUE(Log().starts_with("připojuji na internet\n" + exchange)) << c.what << "\n" << Log();
  }
}

TEST_F(RelayClientTest, FailuresToConnectAreLoggedAndEndTheTransfer) {
  int closedPort = 0;
  {
    ScriptedServer gone;
    closedPort = gone.port();
  }
  struct Case {
    const char* what;
    std::u16string server;
    int port;
    std::string log;
  };
  const std::string start = "připojuji na internet\n" + test::SocketLines();
  const Case cases[] = {
      {"no such host", u"relay.nosuch.invalid", 80, start + "Hostname nenalezen\n"},
      {"nothing listens", u"127.0.0.1", closedPort,
       start + "Hostname nalezen\nchyba spojení se serverem\nserver spojení odmítl nebo není "
               "dosažitelný\n"},
  };
  for (const Case& c : cases) {
    ClearLog();
    settings_.server = c.server;
    settings_.port = static_cast<std::uint16_t>(c.port);
    EXPECT_EQ(Firmware().outcome, Outcome::kNoReply) << c.what;
    EXPECT_EQ(Log(), c.log) << c.what;
    EXPECT_FALSE(transport().Connected());
    EXPECT_TRUE(Posted().empty());
  }
}

// The opening gets its status, but the frame request is never answered.
TEST_F(RelayClientTest, AServerThatNeverAnswersIsGivenUpAfterTenSecondsChanges) {
  ScriptedServer server;
  Use(server);
  server.Queue(Script::Body("200\n"));
  server.Queue(Script::Never());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Firmware().outcome, Outcome::kNoReply);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The 9 to 12 second window brackets a ten-second reply limit, with room for scheduling.
  EXPECT_GE(waited, 9s);
  EXPECT_LT(waited, 12s);
  // The connection is closed before the transfer returns, not when the client goes away.
  EXPECT_FALSE(transport().Connected());
  // Two connections end: the answered opening and the held frame request. The held one ends
  // because the client closed it, which the server counts.
  EXPECT_TRUE(server.WaitFinished(2, std::chrono::seconds(5)));
  EXPECT_EQ(server.ClosedByClient(), 1);
  // No closing request follows a timed-out exchange.
  EXPECT_EQ(server.Requests().size(), 2U);
  EXPECT_TRUE(Posted().empty());
  // After the request went out only the time-out is logged.
  EXPECT_TRUE(Log().ends_with(MaskedByHand(kFirmwareText) +
                              "\r\n\r\nodeslana data\nserver neodpověděl včas\n"))
      << Log();
}

TEST_F(RelayClientTest, AServerThatBreaksTheConnectionEndsTheWaitAtOnce) {
  ScriptedServer server;
  Use(server);
  server.Queue(Script::Body("200\n"));
  // The server's SO_LINGER of zero turns its close into a reset, so the client sees the break
  // rather than an orderly end.
  server.Queue(Script::Reset());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Firmware().outcome, Outcome::kNoReply);
  const auto took = std::chrono::steady_clock::now() - start;
  // The time is only printed; the log order below shows that the reset was reported without first
  // waiting out the reply limit.
  std::printf(
      "a reset ended the wait %lld ms after the query began\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // The log says why, right after the request: no waiting out the clock came first.
  EXPECT_TRUE(Log().ends_with(MaskedByHand(kFirmwareText) +
                              "\r\n\r\nodeslana data\nserver spojení přerušil\n"))
      << Log();
  // As with a time-out, the closing request is not sent.
  EXPECT_EQ(server.Requests().size(), 2U);
  EXPECT_TRUE(Posted().empty());
  EXPECT_FALSE(transport().Connected());
}

TEST_F(RelayClientTest, AFailedExchangeSaysWhatFailed) {
  struct Case {
    const char* what;
    Script opening;
    Script frame;
    std::string logEnd;
  };
  const std::vector<Case> cases = {
      {"opening request reset", Script::Reset(), Script::Body("200\n"),
       "rnd=9877\r\n\r\nodeslana data\nserver spojení přerušil\n"},
      {"a status without a frame", Script::Body("200\n"), Script::Body("504\n"),
       "odpověď serveru není rámec jednotky (číslo 504)\n"},
      {"a page instead of a frame", Script::Body("200\n"), Script::Body("<html>oops</html>"),
       "odpověď serveru není rámec jednotky (číslo 0)\n"},
      {"closed without a word", Script::Body("200\n"), Script::Body(""),
       "odpověď serveru není rámec jednotky (číslo 0)\n"},
  };
  for (const Case& c : cases) {
    ScriptedServer server;
    Use(server);
    server.Queue(c.opening);
    server.Queue(c.frame);
    ClearLog();
    EXPECT_EQ(Firmware().outcome, Outcome::kNoReply) << c.what;
    const std::string log = Log();
    // Searching again from at + 1 checks that the reason appears only once.
    const std::size_t at = log.find(c.logEnd);
    EXPECT_NE(at, std::string::npos) << c.what << "\n" << log;
    // Said once, and nothing after it but the closing of the series, if it was reached.
    EXPECT_EQ(log.find(c.logEnd, at + 1), std::string::npos) << c.what;
  }
}

// A relay peer that answers a frame request as a unit does: with the request's own header,
// password and all, as an accepted frame without data.
Script EchoingUnit() {
  // The answer keeps the request's password bytes in its header, so the log's masking of replies
  // is tested as well as that of requests.
  return Script::Made([](const std::string& request) -> std::string {
    if (request.find("/cl?") == std::string::npos) return "200\n";
    std::vector<std::uint8_t> h = FromSixBit(FrameOf(request).text.substr(0, 24));
    // 24 characters decode to 18 bytes; the resize keeps only the header section.
    h.resize(kHeaderSectionSize);
    // Zeroing the length field is what makes the echo carry no payload section.
    std::fill(h.begin() + 10, h.begin() + 14, 0);  // length 0
    h[14] = kTypeAccepted;
    // The checksum must be recomputed after the length and type bytes changed.
    h[15] = Checksum8(std::span(h.data(), 15));
    return "200\n" + SixBit(h);
  });
}

TEST_F(RelayClientTest, TheLogHoldsNoTraceOfThePassword) {
  struct Case {
    const char* what;
    std::uint8_t command;
    std::uint32_t address;
    std::uint8_t type;
    bool carriesNewPassword;
  };
  const Case cases[] = {
      {"firmware query", cmd::kFirmware, 0, kTypeRead, false},
      {"password change", cmd::kPassword, kPasswordAddress, kTypeWrite, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> logs;
    std::vector<std::string> sent;
    // Two runs differ only in the password. Identical logs then show that no logged character
    // depends on it.
    for (const std::u16string password : {u"5807", u"9146"}) {
      ScriptedServer server(EchoingUnit());
      Use(server);
      ClearLog();
      Request r;
      r.command = c.command;
      r.address = c.address;
      r.type = c.type;
      r.password = PasswordFromText(password);
      if (c.carriesNewPassword) {
        // The new password differs with the old one, so it too must leave no trace.
        r.payload = {static_cast<std::uint8_t>(password[3]), static_cast<std::uint8_t>(password[2]),
                     static_cast<std::uint8_t>(password[1]), static_cast<std::uint8_t>(password[0]),
                     0};
        r.length = static_cast<std::uint32_t>(r.payload.size());
      }
      EXPECT_EQ(Session().Query(r).outcome, Outcome::kDone) << c.what;
      logs.push_back(Log());
      ASSERT_EQ(server.Requests().size(), 3U) << c.what;
      sent.push_back(FrameOf(server.Requests()[1]).text);
    }
    ASSERT_NE(sent[0], sent[1]) << c.what << ": the two passwords went out";
    // The same log whatever the password: nothing in it comes from the password.
    EXPECT_EQ(logs[0], logs[1]) << c.what;
    // Characters 1 to 6 of the sent frame are the ones built from the password bytes.
    EXPECT_EQ(logs[0].find(sent[0].substr(1, 6)), std::string::npos) << c.what << logs[0];
    const std::string header = MaskedByHand(sent[0].substr(0, 24));
    // A 5-byte payload plus checksum and line feed is 7 bytes, padded to 9, so 12 payload
    // characters that must all be logged as stars.
    const std::string payload(sent[0].size() - 24, '*');
    EXPECT_NE(logs[0].find("&c0=" + header + (c.carriesNewPassword ? payload : "") + "\r\n"),
              std::string::npos)
        << c.what << logs[0];
  }
}

TEST_F(RelayClientTest, TextsThatWouldBreakTheRequestOrTheLookupAreRefusedBeforeConnecting) {
  ScriptedServer server;
  Use(server);
  struct Case {
    std::u16string server;
    std::u16string user;
    std::string log;
  };
  const Case cases[] = {
      {u"127.0.0.1 HTTP/1.1", u"Telvora",
       "adresa serveru obsahuje nepovolený znak (pozice 10, kód 0x20)\n"},
      {u"127.0.0.1\r\nHost: x", u"Telvora",
       "adresa serveru obsahuje nepovolený znak (pozice 10, kód 0x0D)\n"},
      {u"127.0.0.1", u"Tel\nvora", "ID uživatele obsahuje nepovolený znak (pozice 4, kód 0x0A)\n"},
      {u"127.0.0.1", u"Telvoráček", "ID uživatele obsahuje nepovolený znak (pozice 7, kód 0xE1)\n"},
      {u"127.0.0.1", u"x\x7F", "ID uživatele obsahuje nepovolený znak (pozice 2, kód 0x7F)\n"},
      // The lookup took at most 62 characters; a cut name would reach another host.
      {std::u16string(63, u'a'), u"Telvora",
       "adresa serveru je delší než 62 znaků (má 63), nic nebylo odesláno\n"},
      {u"relay." + std::u16string(200, u'x') + u".cz", u"Telvora",
       "adresa serveru je delší než 62 znaků (má 209), nic nebylo odesláno\n"},
  };
  for (const Case& c : cases) {
    ClearLog();
    settings_.server = c.server;
    settings_.user = c.user;
    EXPECT_EQ(Firmware().outcome, Outcome::kNoReply);
    EXPECT_EQ(Log(), c.log);
    EXPECT_TRUE(Posted().empty());
  }
  // Every case is refused before any connect, so the listener never saw a connection.
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(RelayClientTest, TheUnitsReplyFramesReachTheCaller) {
  ScriptedServer server;
  Use(server);
  // The three chunks of a 690-byte read, each answered with its part of the block.
  std::vector<std::uint8_t> block(690);
  for (std::size_t i = 0; i < block.size(); ++i) {
    // Values wrap at 256, so the block differs from the UnitLike pattern and each chunk's bytes
    // can be told apart.
    block[i] = static_cast<std::uint8_t>(i * 13 + 1);
  }
  server.Queue(Script::Body("200\n"));
  std::uint32_t offset = 0;
  for (const std::uint32_t n : {256U, 256U, 178U}) {
    const std::vector<std::uint8_t> part(block.begin() + offset, block.begin() + offset + n);
    // CR LF after the number and a line feed at the end are taken too.
    server.Queue(Script::Body(
        FrameReply(MakeRequest(1, 0x0400 + offset, n, kTypeAccepted), part).insert(3, "\r") +
        "\n"));
    offset += n;
  }
  const BlockResult r = Read(0x0400, 690, 256);
  EXPECT_EQ(r.outcome, Outcome::kDone);
  EXPECT_EQ(r.chunks, 3);
  EXPECT_EQ(r.bytes, block);
  // The last chunk starts at 0x0400 + 512 = 0x0600 and holds the remaining 178 bytes.
  EXPECT_EQ(r.lastHeader.address, 0x0600U);
  EXPECT_EQ(r.lastHeader.length, 178U);
  EXPECT_EQ(transport().Counters().framesTaken, 3U);
}

TEST_F(RelayClientTest, RefusedAndBrokenReplyFramesAreNotTakenAsAnswers) {
  const std::vector<std::uint8_t> text = Bytes(std::string("FW 1.0") + '\0');
  // "FW 1.0" plus its zero is 7 bytes, and with checksum and line feed 9, so the payload text is
  // 12 characters.
  const std::string good = FrameReply(MakeRequest(4, 0, 7, kTypeAccepted), text);
  std::string badChecksum = good;
  // The last group holds the payload's last byte, its checksum and the line feed: a different
  // first character changes that byte, so the checksum no longer fits.
  char& changed = badChecksum[badChecksum.size() - 4];
  // Swapping between 'A' and 'B' keeps the character valid 6-bit text, so only the checksum test
  // can fail.
  changed = changed == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string reply;
    Outcome outcome;
    std::string logLine;  // after the reply's hexadecimal line, before 215
  };
  // Notable cases: a refused frame is its own outcome, not a failure. A frame of another command
  // is silently not an answer. A type other than accepted or refused is a bad reply. Only
  // structural breakage adds a log line.
  const std::vector<Case> cases = {
      {"good", good, Outcome::kDone, ""},
      {"refused", FrameReply(MakeRequest(4, 0, 0, kTypeRefused), {}), Outcome::kRefused, ""},
      {"no frame", "200\n", Outcome::kNoReply, ""},
      {"no frame, a message", "500 unit offline", Outcome::kNoReply, ""},
      {"payload checksum", badChecksum, Outcome::kNoReply,
       "odpověď nenese platný rámec jednotky (chybný součet dat)\n"},
      {"cut short", good.substr(0, good.size() - 4), Outcome::kNoReply,
       "odpověď nenese platný rámec jednotky (nesouhlasí délka)\n"},
      {"followed by more", good + "\nAAAA", Outcome::kNoReply,
       "odpověď nenese platný rámec jednotky (nesouhlasí délka)\n"},
      {"not 6-bit text", "200\n<html>", Outcome::kNoReply,
       "odpověď nenese platný rámec jednotky (nesouhlasí délka)\n"},
      {"a type other than a", FrameReply(MakeRequest(4, 0, 7, 'x'), text), Outcome::kBadReply, ""},
      {"another command's frame", FrameReply(MakeRequest(3, 0, 7, kTypeAccepted), text),
       Outcome::kNoReply, ""},
  };
  for (const Case& c : cases) {
    ScriptedServer server;
    Use(server);
    server.Queue(Script::Body("200\n"));
    server.Queue(Script::Body(c.reply));
    ClearLog();
    const QueryAnswer a = QueryFirmwareThroughRelay(settings_, observer_, Password());
    EXPECT_EQ(a.outcome, c.outcome) << c.what;
    if (c.outcome == Outcome::kDone) {
      EXPECT_EQ(a.text, u"FW 1.0");
    }
    // The sequence was whole whatever the frame said.
    EXPECT_EQ(Posted(), (std::vector<int>{215, 199})) << c.what;
    const std::string log = Log();
    // A reason line, when present, must sit right between the reply's hex line and the socket's
    // closing lines.
    const std::string hexThenClose = "000000c8\n" + c.logLine + test::SocketLines();
    if (!c.logLine.empty()) {
      EXPECT_NE(log.find(hexThenClose), std::string::npos) << c.what << log;
    }
    // The reason prefix appears exactly when the case names a line, never for the other outcomes.
    EXPECT_EQ(log.find("odpověď nenese") == std::string::npos, c.logLine.empty()) << c.what;
  }
}

// A loopback listener whose backlog is full: connects to it are neither refused nor taken, so
// the client's connect waits for its own bound.
class FullBacklog {
 public:
  FullBacklog() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof sa;
    // If any call fails, port_ stays 0 and the test using it stops at its ASSERT_NE.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd_, 0) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &size) == 0) {
      port_ = ntohs(sa.sin_port);
    }
    // The fillers are nonblocking so their connects return at once. The listener never accepts, so
    // they stay queued and occupy the backlog of 0.
    for (int i = 0; i < 3; ++i) {
      const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      (void)::connect(f, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      fillers_.push_back(f);
    }
    // The pause gives the fillers' handshakes time to settle before the client under test
    // connects.
    std::this_thread::sleep_for(100ms);
  }
  ~FullBacklog() {
    // The fillers are closed before the listener they are queued on.
    for (const int f : fillers_) ::close(f);
    ::close(fd_);
  }
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  // The listening socket, never accepted on; the fillers are the connects that keep its queue
  // full.
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

TEST_F(RelayClientTest, AConnectThatIsNeverAnsweredIsGivenUpWithinFiveSeconds) {
  FullBacklog backlog;
  ASSERT_NE(backlog.port(), 0);
  settings_.port = backlog.port();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Firmware().outcome, Outcome::kNoReply);
  const auto waited = std::chrono::steady_clock::now() - start;
  std::printf("connect given up after %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
  // 4.5 to 6 seconds brackets the five-second connect limit that the last log line names.
  EXPECT_GE(waited, 4500ms);
  EXPECT_LT(waited, 6s);
  EXPECT_EQ(Log(), "připojuji na internet\n" + test::SocketLines() +
                       "Hostname nalezen\nchyba spojení se serverem\nserver nepřijal spojení "
                       "do 5 s\n");
  EXPECT_TRUE(Posted().empty());
  EXPECT_FALSE(transport().Connected());
}

TEST_F(RelayClientTest, AStopEndsAConnectOrAnExchangeAtOnce) {
  struct Case {
    const char* what;
    bool connecting;  // stopped while the connect waits, else while the reply is awaited
  };
  const Case cases[] = {{"exchange", false}, {"connect", true}};
  for (const Case& c : cases) {
    ScriptedServer server;
    server.Queue(Script::Body("200\n"));
    server.Queue(Script::Never());
    // The backlog is made in both cases but only used as the target when the connect is what gets
    // stopped.
    FullBacklog backlog;
    settings_.port = c.connecting ? backlog.port() : server.port();
    ClearLog();
    Session();
    std::stop_source stop;
    auto running = std::async(std::launch::async, [&] {
      const Reply r = session_->Query(FirmwareRequest(), stop.get_token());
      return std::make_pair(r.outcome, std::chrono::steady_clock::now());
    });
    // Stopped once the wait has begun: the frame request is out, or the connect is pending.
    if (c.connecting) {
      // Half a second is well inside the five-second connect limit, so the connect is still
      // pending at the stop.
      std::this_thread::sleep_for(500ms);
    } else {
      // Polls for up to 500 × 10 ms = 5 s until the frame request has arrived.
      for (int i = 0; i < 500 && server.Requests().size() < 2; ++i)
        std::this_thread::sleep_for(10ms);
      ASSERT_EQ(server.Requests().size(), 2U) << c.what;
      // The extra pause lets the client pass from sending to waiting for the reply.
      std::this_thread::sleep_for(100ms);
    }
    // Checks the query is still running, so the stop is what ends it.
    ASSERT_EQ(running.wait_for(0s), std::future_status::timeout) << c.what;
    const auto stopped = std::chrono::steady_clock::now();
    stop.request_stop();
    const auto [outcome, ended] = running.get();
    // The time is measured from the stop, not the start, and must stay below 100 ms.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(ended - stopped);
    std::printf("%s: ended %lld us after the stop\n", c.what, static_cast<long long>(took.count()));
    EXPECT_EQ(outcome, Outcome::kCancelled) << c.what;
    EXPECT_LT(took, 100ms) << c.what;
    // Nothing more is sent, the closing request included, and nothing closes the series.
    EXPECT_EQ(server.Requests().size(), c.connecting ? 0U : 2U) << c.what;
    EXPECT_TRUE(Posted().empty()) << c.what;
    EXPECT_FALSE(transport().Connected()) << c.what;
    if (!c.connecting) {
      EXPECT_TRUE(server.WaitFinished(2, 2s));
      EXPECT_EQ(server.ClosedByClient(), 1) << c.what;
    }
  }
}

// A resolver that does not answer (a dead name server) holds the system's lookup for tens of
// seconds; the transfer gives it up at the connect limit, or at once on a stop.
TEST_F(RelayClientTest, AHostLookupThatNeverEndsIsGivenUpAtTheLimitOrAtAStop) {
  // Released when the test ends, so the lookups it gave up on end too.
  auto release = std::make_shared<std::promise<void>>();
  // The resolver captures a shared_future copy, so lookups still blocked after their query
  // returned keep a valid state to wait on.
  const std::shared_future<void> released = release->get_future().share();
  // The resolver blocks until the test ends and then reports no address, so only the stop or the
  // connect limit can end the query first.
  const auto hanging = [released](const std::string&) -> std::optional<Ipv4Address> {
    released.wait();
    return std::nullopt;
  };
  struct Case {
    const char* what;
    bool stopped;
  };
  // The stop case runs first; its abandoned lookup is still blocked while the limit case runs.
  for (const Case& c : {Case{"stop", true}, Case{"limit", false}}) {
    ClearLog();
    Session();
    // The resolver is set after Session(), on the transport that the new session uses.
    transport().SetResolver(hanging);
    std::stop_source stop;
    const auto start = std::chrono::steady_clock::now();
    auto running = std::async(std::launch::async, [&] {
      const Reply r = session_->Query(FirmwareRequest(), stop.get_token());
      return std::make_pair(r.outcome, std::chrono::steady_clock::now());
    });
    if (c.stopped) {
      // 300 ms without an end shows the lookup is hanging before the stop is sent.
      ASSERT_EQ(running.wait_for(300ms), std::future_status::timeout);
      stop.request_stop();
    }
    const auto [outcome, ended] = running.get();
    std::printf("lookup %s: ended %lld ms after the start\n", c.what,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(ended - start).count()));
    if (c.stopped) {
      EXPECT_EQ(outcome, Outcome::kCancelled);
      EXPECT_LT(ended - start, 2s);
    } else {
      EXPECT_EQ(outcome, Outcome::kNoReply);
      // A lookup given up at the limit is logged as a name not found.
      EXPECT_GE(ended - start, 4500ms);
      EXPECT_LT(ended - start, 6s);
      EXPECT_NE(Log().find("Hostname nenalezen"), std::string::npos) << Log();
    }
    EXPECT_TRUE(Posted().empty()) << c.what;
    EXPECT_FALSE(transport().Connected()) << c.what;
  }
  // Frees every lookup still blocked, so their threads can end.
  release->set_value();
}

TEST(RelayReplyDecoding, TakesTheNumberAndAFrameOnlyWhenItIsWhole) {
  const std::vector<std::uint8_t> payload = {'h', 'i', 0};
  // "hi" and its zero make 3 bytes, 5 with checksum and line feed, padded to 6. That gives 8
  // characters after the 24 of the header, 32 in all.
  const std::string good = FrameReply(MakeRequest(4, 0, 3, kTypeAccepted), payload).substr(4);
  struct Case {
    std::string body;
    std::int32_t number;
    bool frame;
    FrameTextError broken;
  };
  // Worked cases: a space before the line break, or no number, means no frame. 4294967297 is 2^32
  // + 1 and keeps only 1 in 32 bits. CR LF and trailing " \r\n" are accepted. A zero byte before
  // the frame hides it. Extra text after the frame or a short tail is a length error, while '!'
  // (below 0x41) inside a group is a character error.
  const std::vector<Case> cases = {
      {"", 0, false, FrameTextError::kNone},
      {"200", 200, false, FrameTextError::kNone},
      {"200\n", 200, false, FrameTextError::kNone},
      {"200 \n" + good, 200, false, FrameTextError::kNone},
      {"\n" + good, 0, false, FrameTextError::kNone},
      {"4294967297", 1, false, FrameTextError::kNone},
      {"200\n" + good, 200, true, FrameTextError::kNone},
      {"200\r\n" + good + " \r\n", 200, true, FrameTextError::kNone},
      {std::string("200\n") + '\0' + good, 200, false, FrameTextError::kNone},
      {"200\n" + good + "\nAAAA", 200, false, FrameTextError::kBadLength},
      {"200\n" + good.substr(0, 24) + "!!!!", 200, false, FrameTextError::kBadLength},
      {"200\n" + good.substr(0, 23) + "!", 200, false, FrameTextError::kBadCharacter},
  };
  for (const Case& c : cases) {
    const RelayReply r = DecodeRelayReply(c.body);
    EXPECT_EQ(r.number, c.number) << c.body;
    EXPECT_EQ(r.frame.has_value(), c.frame) << c.body;
    EXPECT_EQ(r.broken, c.broken) << c.body;
    if (r.frame) {
      // The decoded header must equal the one the frame was built from, field for field.
      EXPECT_EQ(r.frame->header, MakeRequest(4, 0, 3, kTypeAccepted));
      EXPECT_EQ(r.frame->payload, payload);
    }
  }
}

}  // namespace
}  // namespace telvora
