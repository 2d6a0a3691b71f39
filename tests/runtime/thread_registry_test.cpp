// The thread registry and its busy-wait lock.
#include "runtime/thread_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "tests/support/test_host.h"

namespace cut {
namespace {

// Exercises the registry, which keeps one value per client key and thread, and the spin lock. The
// fixture registers a client whose destroy callback appends to this list, so a test can tell which
// values were destroyed and in what order. The list is shared by the whole file, so SetUp empties
// it before each test. Some tests also use the settings client, which may be registered in the
// same registry.
std::vector<void*> destroyed;
void RecordDestroy(void* value) { destroyed.push_back(value); }

// A client of the test's own, withdrawn at the end of each test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    destroyed.clear();
    key = RegisterClient(&RecordDestroy);
    ASSERT_NE(key, KEY_NONE);
  }
  void TearDown() override {
    (void)UnregisterClient(key);
  }  // the key of a test that unregistered it is gone

  RegistryKey key = KEY_NONE;
  // Only the addresses matter, as three distinct values to store; RecordDestroy notes them without
  // reading or freeing anything.
  int values[3] = {};
};

TEST_F(RegistryTest, ValuesArePerThread) {
  EXPECT_EQ(GetThreadValue(key), nullptr);
  ASSERT_TRUE(SetThreadValue(key, &values[0]));
  EXPECT_EQ(GetThreadValue(key), &values[0]);
  test::RunOnNewThread([&] {
    EXPECT_EQ(GetThreadValue(key), nullptr);
    EXPECT_TRUE(SetThreadValue(key, &values[1]));
    EXPECT_EQ(GetThreadValue(key), &values[1]);
  });
  // The other thread's entry has not touched this one. Both are counted, although the other thread
  // has ended.
  EXPECT_EQ(GetThreadValue(key), &values[0]);
  EXPECT_EQ(RegistryEntryCount(key), 2);
}

TEST_F(RegistryTest, ASecondSetReplacesTheValue) {
  ASSERT_TRUE(SetThreadValue(key, &values[0]));
  ASSERT_TRUE(SetThreadValue(key, &values[1]));
  EXPECT_EQ(GetThreadValue(key), &values[1]);
  EXPECT_EQ(RegistryEntryCount(key), 1);
}

TEST_F(RegistryTest, UnknownKeysChangeNothing) {
  // This address was not returned by RegisterClient and is not KEY_NONE, so it has to fail as a
  // key that no client holds.
  const RegistryKey neverRegistered = reinterpret_cast<RegistryKey>(&values[2]);
  for (RegistryKey other : {KEY_NONE, neverRegistered}) {
    EXPECT_FALSE(UnregisterClient(other));
    EXPECT_FALSE(SetThreadValue(other, &values[0]));
    EXPECT_EQ(GetThreadValue(other), nullptr);
  }
  EXPECT_EQ(RegistryEntryCount(key), 0);
}

TEST_F(RegistryTest, UnregisterDestroysEveryValueNewestFirst) {
  ASSERT_TRUE(SetThreadValue(key, &values[0]));
  test::RunOnNewThread([&] { ASSERT_TRUE(SetThreadValue(key, &values[1])); });
  test::RunOnNewThread([&] { ASSERT_TRUE(SetThreadValue(key, &values[2])); });
  // Other clients, such as the settings, may be registered too, so the count is checked for a drop
  // of one and not for zero.
  const int32_t clients = RegistryClientCount();
  EXPECT_TRUE(UnregisterClient(key));
  // The values were set in the order 0, 1, 2, each on its own thread, so newest first means 2, 1,
  // 0.
  EXPECT_EQ(destroyed, (std::vector<void*>{&values[2], &values[1], &values[0]}));
  EXPECT_EQ(RegistryClientCount(), clients - 1);
  EXPECT_FALSE(UnregisterClient(key)) << "gone after the first unregister";
  EXPECT_EQ(GetThreadValue(key), nullptr);
}

TEST_F(RegistryTest, ClientsWithoutDestroyCallbackAreFreedToo) {
  const RegistryKey plain = RegisterClient(nullptr);
  ASSERT_NE(plain, KEY_NONE);
  ASSERT_TRUE(SetThreadValue(plain, &values[0]));
  EXPECT_TRUE(UnregisterClient(plain));
  // The value stored under plain must not reach the callback of the fixture's client.
  EXPECT_TRUE(destroyed.empty());
}

TEST_F(RegistryTest, DestroyAllClientsEmptiesTheRegistry) {
  const RegistryKey second = RegisterClient(&RecordDestroy);
  ASSERT_TRUE(SetThreadValue(key, &values[0]));
  ASSERT_TRUE(SetThreadValue(second, &values[1]));
  DestroyAllClients();
  EXPECT_EQ(RegistryClientCount(), 0);
  // Newest client first.
  ASSERT_GE(destroyed.size(), 2u);
  EXPECT_EQ(destroyed[0], &values[1]);
  EXPECT_EQ(destroyed[1], &values[0]);
  EXPECT_EQ(GetThreadValue(key), nullptr);
  EXPECT_EQ(LiveThreadSettingsCount(), 0) << "the settings records went with their client";
}

// The generation moves whenever a value may be gone or replaced, and only then.
TEST_F(RegistryTest, GenerationMovesWhenAValueMayBeGone) {
  const RegistryKey other = RegisterClient(nullptr);
  ASSERT_NE(other, KEY_NONE);
  // The steps share state and must run in this order. The replaced value needs the entry made by
  // the first step, and destroying every client comes last because it removes key as well.
  const struct {
    const char* step;
    std::function<void()> run;
    bool moves;
  } steps[] = {
      {"a new entry", [&] { ASSERT_TRUE(SetThreadValue(key, &values[0])); }, false},
      {"a lookup", [&] { EXPECT_EQ(GetThreadValue(key), &values[0]); }, false},
      {"the same value again", [&] { ASSERT_TRUE(SetThreadValue(key, &values[0])); }, false},
      {"another thread's entry", [&] { test::RunOnNewThread([&] { ASSERT_TRUE(SetThreadValue(key, &values[1])); }); }, false},
      {"a replaced value", [&] { ASSERT_TRUE(SetThreadValue(key, &values[2])); }, true},
      {"an unknown key", [&] { EXPECT_FALSE(UnregisterClient(KEY_NONE)); }, false},
      {"a withdrawn client", [&] { EXPECT_TRUE(UnregisterClient(other)); }, true},
      {"every client destroyed", [&] { DestroyAllClients(); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    const uint32_t before = RegistryGeneration();
    step.run();
    // Only a change is checked, not its size, so one step may move the generation by more than
    // one.
    EXPECT_EQ(RegistryGeneration() != before, step.moves);
  }
}

// Four threads add 20000 each, which gives 80000 only if no increment is lost. Two threads inside
// the lock at once could read the same value and leave the total short.
TEST(SpinLock, ExcludesOtherThreads) {
  SpinLock lock;
  int32_t counter = 0;  // guarded by lock, deliberately not atomic
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        AcquireSpinLock(lock);
        ++counter;
        ReleaseSpinLock(lock);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
  EXPECT_EQ(lock.counter, 0) << "free again";
}

}  // namespace
}  // namespace cut
