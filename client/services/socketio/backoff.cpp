/*
 * Works out the wait before each reconnection attempt and the moment by which the next ping must
 * have arrived. Randomness and time come in through function objects, so both calculations depend
 * on injected sources alone. The delay grows with a count that each request advances and a reset
 * clears, while the deadline moves only after it has been armed with a session's timings.
 */
#include "backoff.h"

#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace velmora::sio {

RandomSource systemRandomSource()
{
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

MonotonicClock systemMonotonicClock()
{
    return [] {
        using namespace std::chrono;
        return static_cast<qint64>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
}

Backoff::Backoff(Settings settings, RandomSource random) : m_settings(settings), m_random(std::move(random))
{}

// With minMs 1000, maxMs 5000 and jitter 0.5, a first call drawing 0.25 gives a deviation of 125
// and an even digit 2, so 875 ms; drawing 0.75 gives 375 and an odd digit 7, so 1375 ms.
qint64 Backoff::nextDelayMs()
{
    // base = min * 2^attempts. Doubling stops once even the lowest jittered value reaches the
    // cap: past that point every delay is the cap anyway, and the base cannot overflow.
    const double max = static_cast<double>(m_settings.maxMs);
    const double floorFactor = std::max(1.0 - m_settings.jitter, 0.01);
    double base = static_cast<double>(m_settings.minMs);
    for (int i = 0; i < m_attempts && base * floorFactor < max && base > 0; ++i) {
        base *= 2.0;
    }
    ++m_attempts;
    if (m_settings.jitter > 0) {
        double u = m_random ? m_random() : 0.0;
        u = std::clamp(u, 0.0, 0.9999999999);
        const double deviation = std::floor(u * m_settings.jitter * base);
        const bool even = (static_cast<int>(std::floor(u * 10.0)) & 1) == 0;
        base = even ? base - deviation : base + deviation;
    }
    const double capped = std::min(base, max);
    return static_cast<qint64>(std::max(0.0, capped));
}

HeartbeatDeadline::HeartbeatDeadline(MonotonicClock clock) : m_clock(std::move(clock))
{}

void HeartbeatDeadline::start(qint64 pingIntervalMs, qint64 pingTimeoutMs)
{
    m_windowMs = pingIntervalMs + pingTimeoutMs;
    m_deadline = m_clock() + m_windowMs;
    m_armed = true;
}

void HeartbeatDeadline::onPing()
{
    if (m_armed) {
        m_deadline = m_clock() + m_windowMs;
    }
}

void HeartbeatDeadline::stop()
{
    m_armed = false;
}

bool HeartbeatDeadline::expired() const
{
    return m_armed && m_clock() >= m_deadline;
}

qint64 HeartbeatDeadline::remainingMs() const
{
    if (!m_armed) {
        // Negative, because 0 already means that the deadline has passed.
        return -1;
    }
    return std::max<qint64>(0, m_deadline - m_clock());
}

} // namespace velmora::sio
