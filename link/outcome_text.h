// What a request's outcome is called where the user reads it: the window's status line and the
// command line's error stream show the same string for the same outcome.
#pragma once

#include "link/transport.h"
#include "resources/strings.h"

namespace telvora {

// What the request was for: fetching from the unit (blocks and the live queries, the clock
// setting among them) or storing in it (blocks and the password).
enum class Direction { kRead, kWrite };

// The string-table id that reports `outcome`.
constexpr int OutcomeStringId(Outcome outcome, Direction direction) {
  const bool write = direction == Direction::kWrite;
  switch (outcome) {
    case Outcome::kDone:
      return write ? kStrDataWritten : kStrDataRead;
    case Outcome::kRefused:
      return kStrWrongPassword;
    case Outcome::kCancelled:
      // The user stopped it: no error to report.
      return kStrCancelled;
    case Outcome::kPortLost:
      return kStrPortLost;
    case Outcome::kNoReply:
    case Outcome::kBadReply:
      // An answer without what was asked is no better than none.
      break;
  }
  return write ? kStrWriteError : kStrReadError;
}

}  // namespace telvora
