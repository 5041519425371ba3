#include "media/band_pool.h"

#include <algorithm>
#include <atomic>

#include "media/files_system.h"

// Six bands left the plug-in almost no wait at 3840 x 2160 on sixteen processors.
static const int32_t kMostBands = 6;

int32_t processors_available() {
    return std::max(system_processor_count(), 1);
}

int32_t bands_for_processors() {
    return std::clamp(processors_available() / 2, 1, kMostBands);
}

// The bands of one run_bands: whoever takes the next number does that band.
struct BandRun {
    int32_t bands;
    const std::function<void(int32_t)>* body;
    std::atomic<int32_t> next{0};
    FrameQueue<int> done;            // one item for each band that a worker did

    BandRun(int32_t n, const std::function<void(int32_t)>* b) : bands(n), body(b), done(n) {}
};

BandPool::BandPool(int32_t workers, FrameQueue<int>* ended) : tasks_(256) {
    threads_.reserve(workers > 0 ? workers : 0);
    for (int32_t i = 0; i < workers; ++i)
        threads_.emplace_back([this, ended] { work(ended); });
}

BandPool::~BandPool() {
    tasks_.close();
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
}

void BandPool::work(FrameQueue<int>* ended) {
    while (std::optional<std::function<void()>> task = tasks_.pop())
        (*task)();
    if (ended)
        ended->push(0);
}

void BandPool::run_bands(int32_t bands, const std::function<void(int32_t)>& body) {
    if (bands <= 1 || threads_.empty()) {
        for (int32_t band = 0; band < bands; ++band)
            body(band);
        return;
    }
    // Shared with the tickets, which may outlive this call in the queue.
    auto run = std::make_shared<BandRun>(bands, &body);
    const int32_t tickets = bands - 1 < workers() ? bands - 1 : workers();
    for (int32_t i = 0; i < tickets; ++i) {
        std::function<void()> ticket = [run] {
            const int32_t band = run->next.fetch_add(1);
            if (band >= run->bands)
                return;
            (*run->body)(band);
            run->done.push(1);
        };
        if (!tasks_.try_push(ticket))
            break;
    }
    int32_t here = 0;
    for (int32_t band; (band = run->next.fetch_add(1)) < bands; ++here)
        body(band);
    for (int32_t left = bands - here; left > 0; --left)
        run->done.pop();
}

void BandPool::submit(std::function<void()> task) {
    if (threads_.empty())
        task();
    else if (!tasks_.try_push(task) && !tasks_.cancelled())
        task();
}

void BandPool::cancel() {
    tasks_.cancel();
}

void BandPool::abandon() {
    tasks_.cancel();
    for (std::thread& t : threads_)
        t.detach();
    threads_.clear();
}
