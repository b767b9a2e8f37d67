#include "engine/CaptureWarmer.h"

#include "nam/dsp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace mire
{
CaptureWarmer::CaptureWarmer() : in((size_t) piece, 0.0), out((size_t) piece, 0.0)
{
    woken = sem_init(&wake, 0, 0) == 0;
    prepare(1, 1);
    if (woken)
    {
        try
        {
            worker = std::thread([this] { work(); });
        }
        catch (const std::exception&)
        {
            // Without a worker every switch is warmed on the audio thread, as offline.
        }
    }
}

CaptureWarmer::~CaptureWarmer()
{
    quitting.store(true);
    stopSoon.store(true);
    if (worker.joinable())
    {
        sem_post(&wake);
        worker.join();
    }
    if (woken)
        sem_destroy(&wake);
}

void CaptureWarmer::prepare(int span, int lag)
{
    stop();
    std::int64_t size = 1;
    while (size < (std::int64_t) std::max(1, span) + std::max(1, lag))
        size <<= 1;
    if (size != capacity)
    {
        ring = std::make_unique<std::atomic<double>[]>((size_t) size);
        capacity = size;
        mask = size - 1;
    }
    for (std::int64_t i = 0; i < capacity; ++i)
        ring[(size_t) i].store(0.0, std::memory_order_relaxed);
    written.store(0, std::memory_order_relaxed);
    published.store(0, std::memory_order_release);
}

void CaptureWarmer::stop()
{
    hurry();
    for (int s = state.load(std::memory_order_acquire); s == running || s == waiting; s = state.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    state.store(idle, std::memory_order_release);
}

void CaptureWarmer::append(const double* x, int n) noexcept
{
    const std::int64_t at = written.load(std::memory_order_relaxed);
    // Announce the overwrite before making it, and release each sample after the announcement: a
    // worker that reads a new sample where it expected an old one is then sure to see that it was
    // overtaken. (On x86 a release store is a plain store.)
    written.store(at + n, std::memory_order_relaxed);
    for (int j = 0; j < n; ++j)
        ring[(size_t) ((at + j) & mask)].store(x[j], std::memory_order_release);
}

void CaptureWarmer::publish(std::int64_t position) noexcept
{
    published.store(std::min(position, end()), std::memory_order_seq_cst);
    // A worker that has caught up sleeps until there is more; one that is busy finds it anyway.
    if (state.load(std::memory_order_seq_cst) == waiting)
        sem_post(&wake);
}

void CaptureWarmer::read(std::int64_t from, double* x, int n) const noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const std::int64_t at = from + j;
        x[j] = at < 0 ? 0.0 : ring[(size_t) (at & mask)].load(std::memory_order_acquire);
    }
}

bool CaptureWarmer::begin(nam::DSP& model, std::int64_t from) noexcept
{
    if (!worker.joinable() || state.load(std::memory_order_acquire) != idle)
        return false;
    jobModel = &model;
    jobFrom = from;
    stopSoon.store(false, std::memory_order_relaxed);
    state.store(running, std::memory_order_release);
    sem_post(&wake);
    return true;
}

bool CaptureWarmer::take(std::int64_t& reached) noexcept
{
    int expected = waiting;
    if (!state.compare_exchange_strong(expected, idle, std::memory_order_acq_rel))
        return false;
    reached = jobReached.load(std::memory_order_acquire);
    return true;
}

CaptureWarmer::Outcome CaptureWarmer::poll(std::int64_t& reached) noexcept
{
    const int s = state.load(std::memory_order_acquire);
    if (s == running || s == waiting)
        return Outcome::busy;
    reached = jobReached.load(std::memory_order_relaxed);
    state.store(idle, std::memory_order_relaxed);
    return s == finished ? Outcome::done : Outcome::failed;
}

void CaptureWarmer::hurry() noexcept
{
    stopSoon.store(true, std::memory_order_seq_cst);
    if (state.load(std::memory_order_seq_cst) == waiting)
        sem_post(&wake);
}

void CaptureWarmer::work()
{
    for (;;)
    {
        // A job begun while the last one was being taken back may find its wake-up spent already.
        while (state.load(std::memory_order_acquire) == running && !quitting.load())
            runJob();
        if (quitting.load())
            return;
        while (sem_wait(&wake) != 0 && errno == EINTR)
        {
        }
    }
}

void CaptureWarmer::runJob()
{
    std::int64_t at = jobFrom;
    bool intact = true;
    while (!stopSoon.load(std::memory_order_seq_cst))
    {
        const std::int64_t until = published.load(std::memory_order_seq_cst);
        if (at >= until)
        {
            // Caught up: the capture may be taken back from here on, until there is more to feed.
            jobReached.store(at, std::memory_order_release);
            state.store(waiting, std::memory_order_seq_cst);
            // Checked once more after saying so: a publish or hurry in between posted no wake-up.
            if (published.load(std::memory_order_seq_cst) <= at && !stopSoon.load(std::memory_order_seq_cst))
                while (sem_wait(&wake) != 0 && errno == EINTR)
                {
                }
            int expected = waiting;
            if (!state.compare_exchange_strong(expected, running, std::memory_order_acq_rel))
                return; // taken back: the capture is the audio thread's again
            continue;
        }
        const int n = (int) std::min<std::int64_t>(piece, until - at);
        read(at, in.data(), n);
        // Checked after reading: whatever was overwritten meanwhile was announced first.
        if (written.load(std::memory_order_relaxed) - std::max<std::int64_t>(at, 0) > capacity)
        {
            intact = false;
            break;
        }
        double* i[1] = {in.data()};
        double* o[1] = {out.data()};
        jobModel->process(i, o, n);
        at += n;
    }
    jobReached.store(at, std::memory_order_relaxed);
    state.store(intact ? finished : broken, std::memory_order_release);
}
} // namespace mire
