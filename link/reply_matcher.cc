// Matching received frames to the waiting request.
#include "link/reply_matcher.h"

namespace telvora {

// Clearing answered_ here reopens the match, so only a frame taken after this call can answer the
// new request.
void ReplyMatcher::Expect(std::uint8_t command, std::uint32_t address) {
  waiting_ = true;
  answered_ = false;
  command_ = command;
  address_ = address;
}

ReplyMatcher::Verdict ReplyMatcher::Take(const ParseEvent& event) {
  switch (event.kind) {
    case ParseEvent::Kind::kDropped:
      return Verdict::kDropped;
    case ParseEvent::Kind::kNotice:
      return Verdict::kNotice;
    case ParseEvent::Kind::kFrame:
      break;
  }
  // Open() is false once an answer was taken or Stop ran, so even a matching frame then counts as
  // foreign.
  if (!Open() || event.header.command != command_ || event.header.address != address_) {
    return Verdict::kForeign;
  }
  answered_ = true;
  return Verdict::kAnswer;
}

}  // namespace telvora
