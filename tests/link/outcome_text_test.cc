// Every outcome of a request, read or write, has the one text the window's status line and the
// command line both show for it.
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>

#include "link/outcome_text.h"
#include "resources/strings.h"

namespace telvora {
namespace {

struct OutcomeCase {
  Outcome outcome;
  Direction direction;
  std::string_view text;
};

constexpr OutcomeCase kCases[] = {
    {Outcome::kDone, Direction::kRead, "data načtena "},
    {Outcome::kDone, Direction::kWrite, "data uložena"},
    {Outcome::kRefused, Direction::kRead, "nesprávné heslo"},
    {Outcome::kRefused, Direction::kWrite, "nesprávné heslo"},
    {Outcome::kNoReply, Direction::kRead, "chyba čtení dat"},
    {Outcome::kNoReply, Direction::kWrite, "chyba uložení dat"},
    {Outcome::kBadReply, Direction::kRead, "chyba čtení dat"},
    {Outcome::kBadReply, Direction::kWrite, "chyba uložení dat"},
    {Outcome::kCancelled, Direction::kRead, "přerušeno"},
    {Outcome::kCancelled, Direction::kWrite, "přerušeno"},
    {Outcome::kPortLost, Direction::kRead, "spojení s jednotkou ztraceno (port zmizel)"},
    {Outcome::kPortLost, Direction::kWrite, "spojení s jednotkou ztraceno (port zmizel)"},
};

TEST(OutcomeText, EveryOutcomeReadOrWrittenHasItsText) {
  std::set<std::pair<Outcome, Direction>> covered;
  for (const OutcomeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "outcome " << static_cast<int>(c.outcome)
                                    << (c.direction == Direction::kWrite ? " write" : " read"));
    EXPECT_EQ(String(OutcomeStringId(c.outcome, c.direction)), c.text);
    covered.emplace(c.outcome, c.direction);
  }
  // Each pair once: 6 outcomes, read and write.
  EXPECT_EQ(covered.size(), std::size(kCases));
  for (const Outcome o : {Outcome::kDone, Outcome::kRefused, Outcome::kNoReply, Outcome::kBadReply,
                          Outcome::kCancelled, Outcome::kPortLost}) {
    for (const Direction d : {Direction::kRead, Direction::kWrite}) {
      EXPECT_TRUE(covered.contains({o, d})) << static_cast<int>(o);
    }
  }
}

// Port lost is the port's fault, whatever the request was: never a write error that sends the
// user looking for a fault in the configuration.
static_assert(OutcomeStringId(Outcome::kPortLost, Direction::kWrite) == kStrPortLost);
static_assert(OutcomeStringId(Outcome::kPortLost, Direction::kRead) == kStrPortLost);

}  // namespace
}  // namespace telvora
