#pragma once

// Keeps the capture that is not heard up to date on a thread of its own, so that a channel switch
// can be heard in the block that asks for it, as offline, while costing the audio thread no more
// than the few samples the worker has not fed yet, instead of a burst of several times the
// capture's whole history.
//
// The stage appends its 48 kHz input to a ring and publishes how far the worker may read. A job
// hands one capture to the worker, which feeds it the ring from a start position onwards and, once
// it has caught up with the published end, waits for more. While it waits the audio thread may
// take the capture back at once (take()), with its history running to the published end; while it
// feeds, the audio thread asks it to stop (hurry()) and collects it at a later poll(). Until then
// the audio thread must not touch that capture. Should the audio thread overwrite a part of the
// ring the worker has not read yet (the worker starved for the ring's whole length), the job ends
// as failed and the capture's history is as stale as before.
//
// Thread roles: prepare() and stop() on the message thread; append(), publish(), begin(), take(),
// poll() and hurry() on the audio thread; read() on the audio thread and, for its job, the worker.
// None of the audio thread's calls allocate, lock or wait: the worker is woken through a semaphore
// post, and everything it shares with the audio thread is atomic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace nam
{
class DSP;
}

namespace mire
{
class CaptureWarmer
{
public:
    CaptureWarmer();
    ~CaptureWarmer();
    CaptureWarmer(const CaptureWarmer&) = delete;
    CaptureWarmer& operator=(const CaptureWarmer&) = delete;

    // Stops any job, then makes room for `span` samples of history behind a lag of up to
    // `lag` samples between the audio thread and the worker, all silent, at stream position 0.
    void prepare(int span, int lag);
    // Ends a job in progress and waits until the worker has let go of its capture.
    void stop();

    // Appends to the history (the stream position advances by n).
    void append(const double* x, int n) noexcept;
    // The worker may read up to `position`, which never lies beyond what was appended.
    void publish(std::int64_t position) noexcept;
    std::int64_t end() const noexcept { return written.load(std::memory_order_relaxed); }
    // Copies the history from `from` on; before position 0 the history is silence.
    void read(std::int64_t from, double* out, int n) const noexcept;

    // Hands `model` to the worker, to be fed the history from `from` on. False when the worker is
    // still busy with an earlier job or not running; the caller then warms the capture itself.
    bool begin(nam::DSP& model, std::int64_t from) noexcept;
    // Takes the capture back from a worker that has caught up and waits for more: true, with the
    // stream position its history runs to; false while the worker is feeding it (or holds none).
    bool take(std::int64_t& reached) noexcept;
    enum class Outcome
    {
        busy,   // the worker still holds the capture
        done,   // let go of; `reached` is the stream position its history runs to
        failed, // let go of, but its history is unusable
    };
    Outcome poll(std::int64_t& reached) noexcept;
    // True while the worker is feeding a capture (not caught up with what was published).
    bool feeding() const noexcept { return state.load(std::memory_order_acquire) == running; }
    // Asks the worker to stop at its next piece, caught up or not.
    void hurry() noexcept;

    // Samples the worker feeds per call: small enough that hurry() and stop() take effect soon.
    static constexpr int piece = 256;

private:
    enum State : int
    {
        idle,
        running, // feeding the capture
        waiting, // caught up, holding the capture until there is more or it is taken back
        finished,
        broken,
    };

    void work();
    void runJob();

    std::unique_ptr<std::atomic<double>[]> ring;
    std::int64_t mask = 0;
    std::int64_t capacity = 0;
    std::atomic<std::int64_t> written{0};   // appended up to here
    std::atomic<std::int64_t> published{0}; // the worker may read up to here
    std::atomic<int> state{idle};
    std::atomic<bool> stopSoon{false};
    std::atomic<bool> quitting{false};
    nam::DSP* jobModel = nullptr; // handed over through `state`
    std::int64_t jobFrom = 0;
    std::atomic<std::int64_t> jobReached{0};
    std::vector<double> in, out;
    sem_t wake{};
    bool woken = false;
    std::thread worker;
};
} // namespace mire
