// One pool of worker threads for the pipeline's heavy work: the bands of rows that widening
// and narrowing share each frame out in, and the source frames read ahead. A pool of no
// workers runs everything at once on the calling thread: the plain twin.
//
// Band work never waits for anything but memory, so run_bands always returns: the caller
// takes bands itself until none is left and then waits only for those that workers took.
// Portable.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "media/frame_queue.h"

// The processors that this process may run on: those of its affinity mask, so that
// `taskset -c 0-3` or a container's CPU set holds the pool to them, and at least 1.
int32_t processors_available();
// The bands that a picture is shared out in on this machine: one for every two processors
// available, up to a bound (band_pool.cpp).
int32_t bands_for_processors();

class BandPool {
public:
    // `ended` (may be null) gets one item from each worker as it ends.
    BandPool(int32_t workers, FrameQueue<int>* ended);
    ~BandPool();                     // closes the queue and joins the workers, unless abandoned
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    int32_t workers() const { return static_cast<int32_t>(threads_.size()); }
    // body(0) ... body(bands - 1), on the workers and this thread; returns when all are done.
    void run_bands(int32_t bands, const std::function<void(int32_t)>& body);
    // A task of its own, on a worker when one is free; with no workers (or no room in the
    // queue) at once, on this thread.
    void submit(std::function<void()> task);
    // Tasks not yet started are dropped; the workers end.
    void cancel();
    // A worker stays in a read that does not return: the threads are left to the process.
    void abandon();

private:
    void work(FrameQueue<int>* ended);

    FrameQueue<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
};
