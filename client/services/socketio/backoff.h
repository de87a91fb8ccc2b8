#pragma once

#include <QtGlobal>
#include <functional>

namespace velmora::sio {

// Source of uniform random numbers in [0, 1); injectable so tests can pin the jitter.
using RandomSource = std::function<double()>;

// Monotonic milliseconds; injectable so tests can move time by hand.
using MonotonicClock = std::function<qint64()>;

// A RandomSource backed by the process-wide generator.
RandomSource systemRandomSource();

// A MonotonicClock backed by a steady clock.
MonotonicClock systemMonotonicClock();

// Reconnection delays: exponential with randomised spread, capped. The arithmetic is kept
// in doubles and capped before each doubling so that many attempts never overflow to 0 ms.
class Backoff
{
public:
    // Tuning of the delays.
    struct Settings
    {
        qint64 minMs = 1000;
        qint64 maxMs = 5000;
        double jitter = 0.5;
    };

    Backoff(Settings settings, RandomSource random);

    // Delay before the next attempt, advancing the attempt count.
    qint64 nextDelayMs();

    // Attempts already handed out since the last reset.
    int attempts() const { return m_attempts; }

    // Back to the first delay (after a success or an explicit close).
    void reset() { m_attempts = 0; }

private:
    Settings m_settings;
    RandomSource m_random;
    int m_attempts = 0;
};

// Client-side heartbeat deadline: the server pings every interval and we must hear from it
// within interval + timeout. Checked against a monotonic clock so a late timer (after a
// suspend) still sees the deadline as passed.
class HeartbeatDeadline
{
public:
    explicit HeartbeatDeadline(MonotonicClock clock);

    // Arms the deadline with the timings of a fresh session.
    void start(qint64 pingIntervalMs, qint64 pingTimeoutMs);

    // A ping arrived: push the deadline out again.
    void onPing();

    // No deadline while no session is open.
    void stop();

    // True once the deadline has passed for an armed session.
    bool expired() const;

    // Milliseconds left before the deadline (0 when passed, -1 when not armed).
    qint64 remainingMs() const;

private:
    MonotonicClock m_clock;
    qint64 m_windowMs = 0;
    qint64 m_deadline = 0;
    bool m_armed = false;
};

} // namespace velmora::sio
