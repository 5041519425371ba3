// The one way the pipeline's threads hand work on: a bounded first-in, first-out queue that
// closes and cancels. A stop travels along the queues: cancel() wakes every waiter on both
// sides and makes each of them give up, so stopping the pipeline is one loop over its
// queues. Portable: the standard library's threads, and wait_lock.h's locks.
//
// Waiters are woken under the lock, so a queue may go as soon as the item that its owner
// waited for is taken; and only as many as can go on (one for an item or a place), since
// under Wine each wake-up is a call to the server.
#pragma once

#include <stddef.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "media/wait_lock.h"

template <class T>
class FrameQueue {
public:
    explicit FrameQueue(size_t capacity) : capacity_(capacity) {}
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Waits for room. False once the queue is closed or cancelled: the item is not taken.
    bool push(T item) {
        std::unique_lock<WaitLock> hold(lock_);
        ++pushers_;
        room_.wait(hold, [&] { return items_.size() < capacity_ || closed_ || cancelled_; });
        --pushers_;
        if (closed_ || cancelled_)
            return false;
        put(std::move(item));
        return true;
    }
    // Without waiting: false when full, closed or cancelled, and then `item` stays as it was.
    bool try_push(T& item) {
        std::lock_guard<WaitLock> hold(lock_);
        if (items_.size() >= capacity_ || closed_ || cancelled_)
            return false;
        put(std::move(item));
        return true;
    }
    // The next item, waiting for one; empty once closed and drained, or cancelled.
    std::optional<T> pop() {
        std::unique_lock<WaitLock> hold(lock_);
        ++poppers_;
        ready_.wait(hold, [&] { return !items_.empty() || closed_ || cancelled_; });
        --poppers_;
        return take();
    }
    // As pop, giving up empty at `deadline` too.
    template <class Clock, class Duration>
    std::optional<T> pop_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock<WaitLock> hold(lock_);
        ++poppers_;
        ready_.wait_until(hold, deadline,
                          [&] { return !items_.empty() || closed_ || cancelled_; });
        --poppers_;
        return take();
    }
    // The next item if one is there, without waiting.
    std::optional<T> try_pop() {
        std::lock_guard<WaitLock> hold(lock_);
        return take();
    }
    // Waits until an item that `match` accepts is in the queue, and answers it (it stays
    // there); empty when none can come any more: closed, or cancelled.
    template <class Match>
    std::optional<T> wait_for_item(Match match) {
        std::unique_lock<WaitLock> hold(lock_);
        for (;;) {
            if (cancelled_)
                return std::nullopt;
            for (const T& item : items_)
                if (match(item))
                    return item;
            if (closed_)
                return std::nullopt;
            ++lookers_;
            arrived_.wait(hold);
            --lookers_;
        }
    }
    // No more items: readers drain what is left, then stop.
    void close() {
        std::lock_guard<WaitLock> hold(lock_);
        closed_ = true;
        wake_all();
    }
    // A failure or a stop: every waiter wakes and gives up, the items left are not handed out.
    void cancel() {
        std::lock_guard<WaitLock> hold(lock_);
        cancelled_ = true;
        wake_all();
    }
    bool cancelled() const {
        std::lock_guard<WaitLock> hold(lock_);
        return cancelled_;
    }

private:
    // Under the lock, as everything below.
    void put(T&& item) {
        items_.push_back(std::move(item));
        if (poppers_ > 0)
            ready_.notify_one();
        if (lookers_ > 0)
            arrived_.notify_all();
    }
    std::optional<T> take() {
        if (cancelled_ || items_.empty())
            return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        if (pushers_ > 0)
            room_.notify_one();
        return item;
    }
    void wake_all() {
        ready_.notify_all();
        room_.notify_all();
        arrived_.notify_all();
    }

    mutable WaitLock lock_;
    WaitSignal ready_, room_, arrived_;
    std::deque<T> items_;
    size_t capacity_;
    int poppers_ = 0, pushers_ = 0, lookers_ = 0;   // waiting on ready_, room_, arrived_
    bool closed_ = false, cancelled_ = false;
};
