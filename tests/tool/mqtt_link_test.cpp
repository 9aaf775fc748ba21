// The publisher's link to its broker without a broker or a clock: events
// (an attempt, its failure, the broker's refusal or acknowledgement, a lost
// connection, the end of the run) at given times, against the lines the
// user is told and when the next attempt is due.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mqtt_link.h"

namespace {

using dhtread::LogPriority;
using dhtread::MqttLink;

// Each kind stands for one call on the link, chosen by the switch in the test below; Ack is the
// one that calls connected().
enum class Kind { Connect, Fail, Refuse, Ack, Stop };

// One step of a scenario and what must follow from it. atMs counts from the start of the scenario,
// not from the previous event. The defaults let a row stop early: one that gives only a time and a
// kind expects silence and checks no next attempt.
struct Event {
  long atMs;
  Kind kind;
  std::string reason = "";  // Fail, Refuse
  size_t held = 0;          // Ack
  // Zero leaves the dropped part out of the message; 4 adds ", 4 of the oldest dropped".
  long dropped = 0;         // Ack
  // What the user is told, "" for nothing; its priority.
  std::string report = "";
  // Compared only when a report is expected, so the Info in silent rows merely fills the place
  // before nextAttemptMs.
  LogPriority priority = LogPriority::Info;
  // When the next attempt is due after the event, -1: none (not down).
  long nextAttemptMs = -1;
};

// The events run in order on a single link, so what a row expects depends on the rows before it.
struct Scenario {
  const char *name;
  std::vector<Event> events;
};

// The 5 is the queue bound the test passes to MqttLink, so the two change together. It must stay
// above SCENARIOS, whose initialisers use it.
const std::string AWAY = "; reading on, holding up to 5 readings, reconnecting";

// Pauses follow from the times: failures at 0, 1000 and 3000 with attempts due at 1000, 3000 and
// 7000 are pauses of 1, 2 and 4 s. The failure at 63000 is due again at 123000, 60 s and not 64.
// An outage counts from its first failure and is told in whole seconds: lost at 0 and back at 7200
// is "after 7 s". After Stop the pause stays at one second, 1500 to 2500 to 3500.
const Scenario SCENARIOS[] = {
    {"away from the start, then back: one line each way, the pause doubling",
     {
         {0, Kind::Connect},
         {0, Kind::Fail, "Connection refused", 0, 0,
          "MQTT broker b:1883: cannot connect: Connection refused" + AWAY, LogPriority::Warning,
          1000},
         {1000, Kind::Connect},
         {1000, Kind::Fail, "Connection refused", 0, 0, "", LogPriority::Info, 3000},
         {3000, Kind::Connect},
         {3000, Kind::Fail, "Connection refused", 0, 0, "", LogPriority::Info, 7000},
         {7000, Kind::Connect},
         {7200, Kind::Ack, "", 3, 0,
          "MQTT broker b:1883: connected again after 7 s, 3 readings to deliver",
          LogPriority::Notice},
     }},
    {"connected, lost, back: the pause starts again at a second",
     {
         {0, Kind::Connect},
         {10, Kind::Ack, "", 0, 0, "MQTT broker b:1883: connected, publishing to p/q/",
          LogPriority::Info},
         {5000, Kind::Fail, "the connection was lost", 0, 0,
          "MQTT broker b:1883: the connection was lost" + AWAY, LogPriority::Warning, 6000},
         {6000, Kind::Connect},
         {6000, Kind::Fail, "Connection refused", 0, 0, "", LogPriority::Info, 8000},
         {8000, Kind::Connect},
         {8000, Kind::Ack, "", 1, 4,
          "MQTT broker b:1883: connected again after 3 s, 1 reading to deliver, 4 of the oldest "
          "dropped",
          LogPriority::Notice},
         {9000, Kind::Fail, "the connection was lost", 0, 0,
          "MQTT broker b:1883: the connection was lost" + AWAY, LogPriority::Warning, 10000},
     }},
    {"the pause grows to a minute and no further",
     {
         {0, Kind::Fail, "x", 0, 0, "MQTT broker b:1883: cannot connect: x" + AWAY,
          LogPriority::Warning, 1000},
         {1000, Kind::Fail, "x", 0, 0, "", LogPriority::Info, 3000},
         {3000, Kind::Fail, "x", 0, 0, "", LogPriority::Info, 7000},
         {7000, Kind::Fail, "x", 0, 0, "", LogPriority::Info, 15000},
         {15000, Kind::Fail, "x", 0, 0, "", LogPriority::Info, 31000},
         {31000, Kind::Fail, "x", 0, 0, "", LogPriority::Info, 63000},
         {63000, Kind::Fail, "x", 0, 0, "", LogPriority::Info, 123000},
         {123000, Kind::Fail, "x", 0, 0, "", LogPriority::Info, 183000},
     }},
    {"a refusal is said once, as an error, and nothing is tried again",
     {
         {0, Kind::Connect},
         {5, Kind::Refuse, "refused the connection: not authorised", 0, 0,
          "MQTT broker b:1883: refused the connection: not authorised", LogPriority::Error},
         {6, Kind::Fail, "the connection was lost"},
         {7, Kind::Ack},
         {8, Kind::Stop},
     }},
    {"at the end of the run a broker that is away is tried at once, then each second",
     {
         {0, Kind::Fail, "x", 0, 0, "MQTT broker b:1883: cannot connect: x" + AWAY,
          LogPriority::Warning, 1000},
         {1000, Kind::Fail, "x", 0, 0, "", LogPriority::Info, 3000},
         {1500, Kind::Stop, "", 0, 0, "", LogPriority::Info, 1500},
         {1500, Kind::Connect},
         {1500, Kind::Fail, "x", 0, 0, "", LogPriority::Info, 2500},
         {2500, Kind::Connect},
         {2500, Kind::Fail, "x", 0, 0, "", LogPriority::Info, 3500},
     }},
};

TEST(MqttLink, EventsAgainstWhatTheUserIsToldAndTheNextAttempt) {
  for (const Scenario &scenario : SCENARIOS) {
    struct Line {
      LogPriority priority;
      std::string text;
    };
    std::vector<Line> told;
    // The link tells the user through this callback, which keeps the lines for comparison. It
    // holds told by reference, so told is declared before the link and outlives it.
    MqttLink link("b:1883", "p/q", 5, [&told](LogPriority priority, const std::string &text) {
      told.push_back({priority, text});
    });
    // Time is handed to the link with each call, so minutes of pauses are tested without waiting.
    const MqttLink::Time start{};
    for (const Event &event : scenario.events) {
      const MqttLink::Time now = start + std::chrono::milliseconds(event.atMs);
      const std::string where = std::string(scenario.name) + ", at " + std::to_string(event.atMs);
      // Each event answers only for its own lines; an earlier report left here would break the
      // checks for silence and for a single line.
      told.clear();
      switch (event.kind) {
        case Kind::Connect:
          link.connecting(now);
          break;
        case Kind::Fail:
          link.failed(now, event.reason);
          break;
        case Kind::Refuse:
          link.refused(event.reason);
          break;
        case Kind::Ack:
          link.connected(now, event.held, event.dropped);
          break;
        case Kind::Stop:
          link.stopping(now);
          break;
      }
      if (event.report.empty()) {
        // The text after << is evaluated only if the check fails, when told has a first line to
        // show.
        EXPECT_TRUE(told.empty()) << where << ": " << told.front().text;
      } else {
        // Asserted, since the next two checks read told[0].
        ASSERT_EQ(told.size(), 1u) << where;
        EXPECT_EQ(told[0].text, event.report) << where;
        EXPECT_EQ(told[0].priority, event.priority) << where;
      }
      if (event.nextAttemptMs >= 0) {
        ASSERT_EQ(link.state(), MqttLink::State::Down) << where;
        const auto due = start + std::chrono::milliseconds(event.nextAttemptMs);
        EXPECT_EQ(link.next_attempt(), due) << where;
        // The due time itself counts: an attempt due at 1000 is refused at 999 and allowed at
        // 1000.
        EXPECT_FALSE(link.attempt_due(due - std::chrono::milliseconds(1))) << where;
        EXPECT_TRUE(link.attempt_due(due)) << where;
      }
    }
    // The refusal scenario is recognised by its second event, so every scenario needs at least
    // two, and a Refuse placed elsewhere would skip these checks. The failure, acknowledgement and
    // stop that follow the refusal must leave the state as it was.
    if (scenario.events[1].kind == Kind::Refuse) {
      EXPECT_EQ(link.state(), MqttLink::State::Refused) << scenario.name;
      EXPECT_FALSE(link.attempt_due(start + std::chrono::hours(1))) << scenario.name;
    }
  }
}

TEST(MqttLink, ABrokerThatTakesTheConnectionButNeverAnswersIsAway) {
  MqttLink link("b:1883", "p", 5, [](LogPriority, const std::string &) {});
  const MqttLink::Time start{};
  link.connecting(start);
  EXPECT_EQ(link.state(), MqttLink::State::Connecting);
  // The wait is inclusive: at exactly ANSWER_WAIT the answer is not yet overdue, a millisecond
  // later it is.
  EXPECT_FALSE(link.answer_overdue(start + MqttLink::ANSWER_WAIT));
  EXPECT_TRUE(link.answer_overdue(start + MqttLink::ANSWER_WAIT + std::chrono::milliseconds(1)));
  // An answer ends the wait, so even an hour later nothing is overdue.
  link.connected(start + std::chrono::seconds(1), 0, 0);
  EXPECT_FALSE(link.answer_overdue(start + std::chrono::hours(1)));
}

}  // namespace
