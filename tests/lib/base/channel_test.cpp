/*
 * Tests the channel built by make_channel and make_unbounded_channel. They cover its capacity
 * limits, its closing from either end, receiving with a timeout, blocking sends, ordering with
 * many producers, and the receiver's notifier. Several tests use threads and short sleeps to check
 * that blocked calls wake up.
 */
#include "lib/base/channel.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zuno {
namespace {

using namespace std::chrono_literals;

// Long enough that a correct wake-up never hits it, short enough that a missing one fails the test quickly.
constexpr auto GENEROUS = 10s;

// Capacity 2 accepts two values. The third is refused, and its unique_ptr comes back in the result
// rather than being destroyed.
TEST(Channel, BoundedQueueRefusesWhenFullAndHandsTheValueBack) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>(2);
  EXPECT_TRUE(tx.try_send(std::make_unique<int>(1)).sent());
  EXPECT_TRUE(tx.try_send(std::make_unique<int>(2)).sent());

  SendResult<std::unique_ptr<int>> refused = tx.try_send(std::make_unique<int>(3));
  EXPECT_TRUE(refused.full());
  ASSERT_TRUE(refused.value.has_value());
  EXPECT_EQ(**refused.value, 3);

  RecvResult<std::unique_ptr<int>> first = rx.try_recv();
  ASSERT_TRUE(first.received());
  EXPECT_EQ(**first.value, 1);
  // Taking one frees one place.
  EXPECT_TRUE(tx.try_send(std::move(*refused.value)).sent());
  EXPECT_EQ(**rx.try_recv().value, 2);
  EXPECT_EQ(**rx.try_recv().value, 3);
  EXPECT_TRUE(rx.try_recv().empty());
}

// 10000 sends all succeed, and the values come out in the order they were sent.
TEST(Channel, UnboundedQueueNeverFills) {
  auto [tx, rx] = make_unbounded_channel<int>();
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(tx.try_send(i).sent());
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(rx.try_recv().value, i);
  EXPECT_TRUE(rx.try_recv().empty());

  auto [tx0, rx0] = make_channel<int>(0);  // capacity 0 is unbounded too
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx0.try_send(i).sent());
}

// Copies and assignments of a sender keep the channel open. The receiver reports closed only after
// every sender is gone and the queue is empty.
TEST(Channel, ReceiverSeesClosedOnlyAfterLastSenderAndDrain) {
  auto [tx, rx] = make_channel<int>(8);
  {
    Sender<int> copy = tx;
    Sender<int> assigned;
    assigned = copy;
    EXPECT_TRUE(copy.try_send(1).sent());
    EXPECT_TRUE(assigned.try_send(2).sent());
  }
  EXPECT_TRUE(rx.try_recv().received());
  { Sender<int> gone = std::move(tx); }  // the last sender

  // Value 2 is still delivered after the last sender is gone, because close waits for the queue to
  // drain.
  RecvResult<int> queued = rx.try_recv();
  ASSERT_TRUE(queued.received());
  EXPECT_EQ(queued.value, 2);
  EXPECT_TRUE(rx.try_recv().closed());
  EXPECT_TRUE(rx.recv_timeout(1ms).closed());
  // A blocking recv on a closed channel returns an empty optional rather than waiting.
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, SendersSeeClosedWhenReceiverIsGone) {
  auto [tx, rx] = make_channel<std::shared_ptr<int>>(4);
  auto queued = std::make_shared<int>(7);
  ASSERT_TRUE(tx.try_send(queued).sent());
  // A use count of 2 shows the queue holds its own copy of the pointer.
  EXPECT_EQ(queued.use_count(), 2);
  EXPECT_FALSE(tx.is_closed());

  { Receiver<std::shared_ptr<int>> gone = std::move(rx); }

  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(queued.use_count(), 1);  // values nobody can read any more are dropped
  // A send to a closed channel returns the value so the caller keeps it.
  SendResult<std::shared_ptr<int>> refused = tx.try_send(queued);
  EXPECT_TRUE(refused.closed());
  EXPECT_EQ(refused.value, queued);
  EXPECT_TRUE(tx.send(queued).closed());
}

// Default-constructed ends belong to no channel and behave as if it were closed.
TEST(Channel, DetachedEndsAnswerClosed) {
  Sender<int> tx;
  Receiver<int> rx;
  EXPECT_TRUE(tx.try_send(1).closed());
  EXPECT_TRUE(tx.send(1).closed());
  EXPECT_TRUE(rx.try_recv().closed());
  EXPECT_TRUE(rx.recv_timeout(1ms).closed());
}

TEST(Channel, RecvTimeoutTimesOutWhenNothingArrives) {
  auto [tx, rx] = make_channel<int>(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(rx.recv_timeout(30ms).timed_out());
  // The timeout is not cut short: at least 30 ms have passed when timed_out is reported.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(Channel, RecvTimeoutWakesForAValueAndForClose) {
  auto [tx, rx] = make_channel<int>(1);
  // The thread owns the only sender. It sends at about 20 ms and closes the channel at about 40
  // ms.
  std::thread sender([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.try_send(5);
    std::this_thread::sleep_for(20ms);
    // Leaving drops the only sender.
  });
  const auto start = std::chrono::steady_clock::now();
  RecvResult<int> value = rx.recv_timeout(GENEROUS);
  EXPECT_EQ(value.value, 5);
  EXPECT_TRUE(rx.recv_timeout(GENEROUS).closed());
  // Both waits end on the event itself, not on the 10-second limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, GENEROUS / 2);
  sender.join();
}

TEST(Channel, BlockingSendWaitsForSpace) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.try_send(1).sent());
  std::atomic<bool> done = false;
  // The thread works on a copy of tx. Its send blocks because the single place is taken.
  std::thread sender([&, tx = tx]() mutable {
    EXPECT_TRUE(tx.send(2).sent());
    done = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done);  // still waiting: the queue is full

  // Taking value 1 frees the place, which lets the blocked send finish.
  EXPECT_EQ(rx.try_recv().value, 1);
  EXPECT_EQ(rx.recv_timeout(GENEROUS).value, 2);
  sender.join();
  EXPECT_TRUE(done);
}

TEST(Channel, BlockingSendWakesWhenReceiverLeaves) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.try_send(1).sent());
  SendResult<int> outcome;
  // The send blocks on a full queue until the receiver is dropped. It then answers closed and
  // hands back 2.
  std::thread sender([&, tx = tx]() mutable { outcome = tx.send(2); });
  std::this_thread::sleep_for(30ms);
  { Receiver<int> gone = std::move(rx); }
  sender.join();
  EXPECT_TRUE(outcome.closed());
  EXPECT_EQ(outcome.value, 2);
}

// Each value encodes its producer and index: 4001 is producer 2, index 1. Even indices use
// blocking send; odd ones retry try_send with the value handed back.
TEST(Channel, EveryValueFromManyProducersArrivesOnceInProducerOrder) {
  constexpr int PRODUCERS = 4;
  constexpr int PER_PRODUCER = 2000;
  auto [tx, rx] = make_channel<int>(8);  // small, so producers block and try_send meets a full queue
  std::vector<std::thread> producers;
  for (int p = 0; p < PRODUCERS; ++p) {
    producers.emplace_back([p, tx = tx]() mutable {
      for (int i = 0; i < PER_PRODUCER; ++i) {
        const int value = p * PER_PRODUCER + i;
        if (i % 2 == 0) {
          ASSERT_TRUE(tx.send(value).sent());
        } else {
          SendResult<int> attempt = tx.try_send(value);
          while (attempt.full()) {
            std::this_thread::yield();
            attempt = tx.try_send(std::move(*attempt.value));
          }
          ASSERT_TRUE(attempt.sent());
        }
      }
    });
  }
  { Sender<int> last_local = std::move(tx); }  // only the producers' copies remain

  // seen counts how often each value arrives. next holds the index each producer is expected to
  // send next.
  std::vector<int> seen(PRODUCERS * PER_PRODUCER, 0);
  std::vector<int> next(PRODUCERS, 0);
  // The loop ends only when all producer copies of tx are gone and the queue is empty.
  while (std::optional<int> value = rx.recv()) {
    const int producer = *value / PER_PRODUCER;
    EXPECT_EQ(*value % PER_PRODUCER, next[producer]) << "producer " << producer << " out of order";
    next[producer] = *value % PER_PRODUCER + 1;
    ++seen[*value];
  }
  for (std::thread& producer : producers) producer.join();
  for (int i = 0; i < PRODUCERS * PER_PRODUCER; ++i) ASSERT_EQ(seen[i], 1) << "value " << i;
}

// The notifier runs once for each value accepted, on the thread that sent it. It does not run for
// refused sends or for sends to a closed channel.
TEST(Channel, NotifierRunsOncePerQueuedValueOnTheSendingThread) {
  auto [tx, rx] = make_channel<int>(2);
  std::atomic<int> calls{0};
  std::thread::id caller;
  rx.set_notifier([&] {
    caller = std::this_thread::get_id();
    ++calls;
  });

  EXPECT_TRUE(tx.try_send(1).sent());
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(tx.send(2).sent());
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(tx.try_send(3).full());
  EXPECT_EQ(calls.load(), 2) << "a refused value wakes nobody";

  // Receiving frees a place, so the producer's blocking send queues at once and fires the
  // notifier.
  EXPECT_EQ(rx.try_recv().value, 1);
  std::thread producer([tx = tx]() mutable { EXPECT_TRUE(tx.send(4).sent()); });
  producer.join();
  EXPECT_EQ(calls.load(), 3);
  EXPECT_NE(caller, std::this_thread::get_id()) << "the notifier runs where the value was sent";

  // An empty function turns the notifier off; the next send causes no call.
  rx.set_notifier({});
  EXPECT_EQ(rx.try_recv().value, 2);
  EXPECT_TRUE(tx.try_send(5).sent());
  EXPECT_EQ(calls.load(), 3) << "an empty notifier stops the calls";

  { Receiver<int> gone = std::move(rx); }
  EXPECT_TRUE(tx.try_send(6).closed());
  EXPECT_EQ(calls.load(), 3);
}

}  // namespace
}  // namespace zuno
