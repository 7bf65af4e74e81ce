// The LAN server's shared record and its table of pending answers.

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "lan/lan_state.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Exercises the LAN server's shared state: its initial values, its locks, its request ids, and the
// table that hands answers to waiting requests. In that table begin_start() opens a new start,
// expect() registers a ticket for an id within it, put() hands in an answer, and await() on the
// ticket takes the answer or reports why there is none. As await() blocks, tests that act during a
// wait run it on another thread. break_lock() leaves a lock unusable, to check what each operation
// then reports.
template <class T>
void break_lock(Guarded<T>& guarded) {
    // A holder that fails inside its locked section breaks the lock for good.
    try {
        // The access needs a name so that it is still held when the exception is thrown. A
        // temporary would have released the lock before that, and nothing would break.
        auto access = guarded.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
}

TEST(LanStateTest, StartsStoppedAndEmpty) {
    LanState state;
    EXPECT_FALSE(state.running.load());
    EXPECT_FALSE(state.accepting->load());
    // lock() gives an optional access: the first star opens the optional, the second reaches the
    // guarded value.
    EXPECT_EQ(**state.port.lock(), 0);
    EXPECT_EQ(state.remoteHits->load(), 0u);
    EXPECT_EQ(state.lastRemoteMs->load(), 0u);
    EXPECT_EQ(**state.lastRemotePeer->lock(), "");
    EXPECT_EQ(state.pending->stored_answers(), 0u);
    EXPECT_EQ(lan_state_type_id(), std::type_index(typeid(LanState)));
}

TEST(LanStateTest, BrokenLockStaysBroken) {
    LanState state;
    break_lock(state.port);
    EXPECT_FALSE(state.port.lock().has_value());
    EXPECT_FALSE(state.port.lock().has_value()) << "never repaired";
    EXPECT_TRUE(state.lastRemotePeer->lock().has_value()) << "the other locks are unaffected";
    EXPECT_EQ(kStateLocked, "state locked");
}

// Each start has its own counter, so the same ids come back after a restart. This is why the table
// of pending answers has to tell starts apart.
TEST(LanStateTest, RequestIdsCountFromOnePerStart) {
    auto first = make_request_id_counter();
    EXPECT_EQ(take_request_id(*first), 1u);
    EXPECT_EQ(take_request_id(*first), 2u);
    auto second = make_request_id_counter();
    EXPECT_EQ(take_request_id(*second), 1u);
}

TEST(PendingRepliesTest, AnswerBeforeTheWaitIsDeliveredAtOnce) {
    PendingReplies table;
    const auto start = table.begin_start();
    auto ticket = table.expect(start, 1);
    ASSERT_TRUE(ticket);
    EXPECT_TRUE(table.put(1, "first"));
    EXPECT_TRUE(table.put(1, "second"));  // replaces the first
    auto result = ticket->await(Clock::now() + 10s);
    EXPECT_EQ(result.outcome, PendingReplies::Outcome::answered);
    EXPECT_EQ(result.answer, "second");
    // await() takes the answer out of the table, so nothing is left behind for a later request.
    EXPECT_EQ(table.stored_answers(), 0u);
}

TEST(PendingRepliesTest, AnswerForNobodySucceedsAndIsNotKept) {
    PendingReplies table;
    const auto start = table.begin_start();
    // An answer without a waiter is no error for the sender: put() still returns true and simply
    // keeps nothing.
    EXPECT_TRUE(table.put(42, "late"));
    EXPECT_EQ(table.stored_answers(), 0u);
    // A later request that gets the same id does not receive it.
    auto ticket = table.expect(start, 42);
    EXPECT_EQ(ticket->await(Clock::now() + 20ms).outcome, PendingReplies::Outcome::timed_out);
}

TEST(PendingRepliesTest, AnswerAfterTheDeadlineIsDiscarded) {
    PendingReplies table;
    const auto start = table.begin_start();
    {
        auto ticket = table.expect(start, 7);
        // A deadline that has already been reached gives timed_out at once instead of blocking.
        EXPECT_EQ(ticket->await(Clock::now()).outcome, PendingReplies::Outcome::timed_out);
        EXPECT_TRUE(table.put(7, "too late while still held"));
    }  // the ticket is given up with the request
    EXPECT_EQ(table.stored_answers(), 0u);
}

TEST(PendingRepliesTest, EachWaiterGetsOnlyItsOwnAnswer) {
    PendingReplies table;
    const auto start = table.begin_start();
    auto t1 = table.expect(start, 1);
    auto t2 = table.expect(start, 2);
    auto r1 = std::async(std::launch::async, [&] { return t1->await(Clock::now() + 10s); });
    auto r2 = std::async(std::launch::async, [&] { return t2->await(Clock::now() + 10s); });
    // Gives both threads time to start waiting. The result does not depend on it, since an answer
    // put before the wait is delivered as well.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(table.put(2, "for two"));
    auto second = r2.get();
    EXPECT_EQ(second.outcome, PendingReplies::Outcome::answered);
    EXPECT_EQ(second.answer, "for two");
    EXPECT_EQ(r1.wait_for(30ms), std::future_status::timeout) << "woken, found nothing, waits on";
    EXPECT_TRUE(table.put(1, "for one"));
    EXPECT_EQ(r1.get().answer, "for one");
}

TEST(PendingRepliesTest, AnswerPutAfterStopStillReachesItsWaiter) {
    // The table does not care whether the server runs: a waiter of a stopped
    // start still takes its answer within its deadline.
    LanState state;
    auto pending = state.pending;
    auto ticket = pending->expect(pending->begin_start(), 1);
    state.running = false;
    auto waiter = std::async(std::launch::async, [&] { return ticket->await(Clock::now() + 10s); });
    // The ticket came from the copied handle and the answer goes in through the original, so both
    // must refer to the same table.
    EXPECT_TRUE(state.pending->put(1, R"({"ok":true})"));
    EXPECT_EQ(waiter.get().answer, R"({"ok":true})");
}

TEST(PendingRepliesTest, SameIdInTwoStartsGoesToTheCurrentOne) {
    // Ids start again at 1 with every start; the front end's answer for id 1
    // is meant for the request of the start that is running now.
    PendingReplies table;
    const auto first = table.begin_start();
    auto earlier = table.expect(first, 1);
    auto earlier_wait = std::async(std::launch::async, [&] { return earlier->await(Clock::now() + 60s); });
    const auto second = table.begin_start();
    // No sleep is needed before the new start. Whether the thread was already waiting or calls
    // await() afterwards, the outcome is superseded, as the second await() on this ticket shows
    // below.
    EXPECT_EQ(earlier_wait.get().outcome, PendingReplies::Outcome::superseded) << "given up at once, not after 60 s";
    auto later = table.expect(second, 1);
    EXPECT_TRUE(table.put(1, "for the later request"));
    // One answer is stored although two tickets carry id 1. The earlier ticket's next await() must
    // leave it alone for the later one.
    EXPECT_EQ(table.stored_answers(), 1u);
    EXPECT_EQ(earlier->await(Clock::now() + 10s).outcome, PendingReplies::Outcome::superseded);
    EXPECT_EQ(later->await(Clock::now() + 10s).answer, "for the later request");
}

TEST(PendingRepliesTest, AnswerOnlyForAnEarlierStartIsDropped) {
    PendingReplies table;
    auto earlier = table.expect(table.begin_start(), 3);
    (void)table.begin_start();
    EXPECT_TRUE(table.put(3, "nobody of this start waits"));
    EXPECT_EQ(table.stored_answers(), 0u);
    // Destroying the ticket removes its id from the table, even though its start is no longer the
    // current one.
    earlier.reset();
    EXPECT_EQ(table.awaited_ids(), 0u) << "the table keeps nothing once its waiters are gone";
}

}  // namespace

// Reaches the table's lock to break it, as a failed holder would.
class PendingRepliesTestAccess {
public:
    // The class stands outside the unnamed namespace because a friend declaration in a header
    // could not name a class inside it.
    static void break_table_lock(PendingReplies& table) { break_lock(table.table_); }
};

namespace {

TEST(PendingRepliesTest, BrokenTableLock) {
    PendingReplies table;
    const auto start = table.begin_start();
    auto ticket = table.expect(start, 1);
    PendingRepliesTestAccess::break_table_lock(table);
    EXPECT_FALSE(table.put(1, "x")) << "lan_respond then fails with state locked";
    EXPECT_FALSE(table.expect(start, 2).has_value());
    // The lock was already broken when the wait began, which is reported differently from a lock
    // that breaks during the wait.
    EXPECT_EQ(ticket->await(Clock::now() + 1s).outcome, PendingReplies::Outcome::broken_before_first_take);
}

TEST(PendingRepliesTest, LockBrokenDuringAWait) {
    PendingReplies table;
    const auto start = table.begin_start();
    auto ticket = table.expect(start, 1);
    auto waiter = std::async(std::launch::async, [&] { return ticket->await(Clock::now() + 300ms); });
    // This pause matters: the waiter must have looked at the table once before the lock breaks, or
    // the outcome would be broken_before_first_take. The lock must also be free while the waiter
    // sleeps, as breaking it means taking it first.
    std::this_thread::sleep_for(30ms);
    PendingRepliesTestAccess::break_table_lock(table);
    EXPECT_EQ(waiter.get().outcome, PendingReplies::Outcome::broken_after_wait);
}

}  // namespace
}  // namespace qel
