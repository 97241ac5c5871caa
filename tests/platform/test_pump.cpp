#include "platform/pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Built twice: with a QApplication (the default test main) and without any application (NOQT).

namespace {

bool haveApp() { return QCoreApplication::instance() != nullptr; }

TEST(VirtualClock, InstallsItselfAndRestoresThePreviousClock) {
  pump::Clock* real = &pump::clock();
  {
    pump::VirtualClock outer;
    EXPECT_EQ(&pump::clock(), &outer);
    {
      pump::VirtualClock inner;
      EXPECT_EQ(&pump::clock(), &inner);
    }
    EXPECT_EQ(&pump::clock(), &outer);
  }
  EXPECT_EQ(&pump::clock(), real);
}

TEST(VirtualClock, ThirtySecondWaitTakesNoRealTime) {
  pump::VirtualClock vc;
  QElapsedTimer real;
  real.start();
  pump::Ms start = pump::now();
  EXPECT_FALSE(pump::waitFor([] { return false; }, 30'000));
  EXPECT_EQ(pump::now() - start, 30'000);
  EXPECT_LT(real.elapsed(), 5'000);
  EXPECT_DOUBLE_EQ(pump::seconds() * 1000.0, static_cast<double>(pump::now()));
}

TEST(VirtualClock, ActionsRunInTimeThenSchedulingOrder) {
  pump::VirtualClock vc;
  pump::Ms t0 = vc.now();
  std::vector<std::pair<int, pump::Ms>> ran;
  auto note = [&](int id) { return [&, id] { ran.emplace_back(id, vc.now() - t0); }; };
  vc.scheduleIn(30, note(3));
  vc.scheduleIn(10, note(1));
  vc.scheduleIn(30, note(4));
  vc.scheduleIn(10, note(2));
  vc.scheduleIn(500, note(5));  // beyond the wait: stays queued
  pump::delay(100);
  EXPECT_EQ(ran, (std::vector<std::pair<int, pump::Ms>>{{1, 10}, {2, 10}, {3, 30}, {4, 30}}));
  vc.advance(400);
  ASSERT_EQ(ran.size(), 5u);
  EXPECT_EQ(ran.back(), (std::pair<int, pump::Ms>{5, 500}));
}

TEST(VirtualClock, WaitForEndsWhenTheConditionTurnsTrue) {
  pump::VirtualClock vc;
  bool reply = false;
  vc.scheduleIn(250, [&] { reply = true; });
  pump::Ms start = vc.now();
  EXPECT_TRUE(pump::waitFor([&] { return reply; }, 30'000));
  EXPECT_EQ(vc.now() - start, 250);
  EXPECT_TRUE(pump::waitFor([] { return true; }, 0));  // already true: no time passes
  EXPECT_EQ(vc.now() - start, 250);
}

TEST(VirtualClock, NestedWaitKeepsTheOuterDeadline) {
  pump::VirtualClock vc;
  pump::Ms nestedStart = 0, nestedEnd = 0;
  vc.scheduleIn(20, [&] {
    nestedStart = vc.now();
    pump::delay(10);
    nestedEnd = vc.now();
  });
  pump::Ms start = vc.now();
  pump::delay(100);
  EXPECT_EQ(nestedEnd - nestedStart, 10);
  EXPECT_EQ(vc.now() - start, 100);  // neither shortened by the inner wait nor lengthened

  // An inner wait that outlasts the outer deadline: the outer one returns as soon as it can.
  vc.scheduleIn(90, [] { pump::delay(50); });
  start = vc.now();
  pump::delay(100);
  EXPECT_EQ(vc.now() - start, 140);
}

TEST(VirtualClock, NestedWaitStartedByAQtTimer) {
  if (!haveApp()) GTEST_SKIP() << "needs an application";
  pump::VirtualClock vc;
  bool nestedDone = false;
  QTimer::singleShot(0, [&] {
    pump::delay(10);
    nestedDone = true;
  });
  pump::Ms start = vc.now();
  pump::delay(100);
  EXPECT_TRUE(nestedDone);
  EXPECT_EQ(vc.now() - start, 100);
}

TEST(VirtualClock, DelayOfZeroOrLessReturnsAtOnce) {
  pump::VirtualClock vc;
  pump::Ms start = vc.now();
  pump::delay(0);
  pump::delay(-5);
  EXPECT_EQ(vc.now(), start);
}

TEST(RealClock, DelayLastsAtLeastItsTimeDespiteANestedWait) {
  ASSERT_EQ(QCoreApplication::instance() != nullptr, haveApp());
  pump::Ms nested = -1;
  if (haveApp()) {
    QTimer::singleShot(5, [&] {
      pump::Ms s = pump::now();
      pump::delay(10);
      nested = pump::now() - s;
    });
  }
  pump::Ms start = pump::now();
  pump::delay(60);
  EXPECT_GE(pump::now() - start, 60);
  if (haveApp()) {
    EXPECT_GE(nested, 10);
  }
}

TEST(RealClock, WaitSleepsInsteadOfSpinning) {
  int checks = 0;
  pump::waitFor([&] { return ++checks < 0; }, 100);
  // A busy loop would check millions of times; waking every few milliseconds gives a few dozen.
  EXPECT_LT(checks, 200);
}

TEST(RealClock, ConditionSetByAnotherThreadIsSeen) {
  std::atomic<bool> flag{false};
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flag = true;
  });
  bool ok = pump::waitFor([&] { return flag.load(); }, 10'000);
  t.join();
  EXPECT_TRUE(ok);
}

TEST(RealClock, ConditionSetByAnEventEndsTheWait) {
  if (!haveApp()) GTEST_SKIP() << "needs an application";
  bool reply = false;
  QTimer::singleShot(20, [&] { reply = true; });
  pump::Ms start = pump::now();
  EXPECT_TRUE(pump::waitFor([&] { return reply; }, 10'000));
  EXPECT_LT(pump::now() - start, 10'000);
}

// A wait for events sleeps in the event loop until an event or its end: no wake-ups to look.
TEST(RealClock, AWaitForEventsSleepsBetweenThem) {
  if (!haveApp()) GTEST_SKIP() << "needs an application";
  int checks = 0;
  bool reply = false;
  QTimer::singleShot(150, [&] { reply = true; });
  const pump::Ms start = pump::now();
  EXPECT_TRUE(pump::clock().runUntil(start + 10'000, [&] {
    ++checks;
    return reply;
  }, 0));
  EXPECT_LT(pump::now() - start, 10'000);
  EXPECT_LE(checks, 5);  // waking every few milliseconds would look some thirty times

  pump::delay(150);  // a pause is such a wait too
  EXPECT_GE(pump::now() - start, 300);

  // A condition true at once still lets pending events run once.
  bool posted = false;
  QTimer::singleShot(0, [&] { posted = true; });
  EXPECT_TRUE(pump::clock().runUntil(pump::now() + 10'000, [] { return true; }, 0));
  EXPECT_TRUE(posted);
}

}  // namespace
