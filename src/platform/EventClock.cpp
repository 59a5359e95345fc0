/*
 * One-shot timers run on real time through a QTimer, or on a steered clock that moves only when a
 * test advances it. A timer takes the clock in force when it is started: real ones wait for the
 * event loop, steered ones join a shared list with a deadline and run inside the advancing call.
 * On both paths the job is taken out of the timer before it runs, so it may start the same timer
 * again.
 */
#include "platform/EventClock.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

bool g_steered = false;
double g_steeredNow = 0;
// Plain pointers, not owned: stopping a timer removes it, and its destructor stops it.
std::vector<OneShotTimer*> g_steeredTimers;

QElapsedTimer& realClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}

void forget(OneShotTimer* timer)
{
    g_steeredTimers.erase(std::remove(g_steeredTimers.begin(), g_steeredTimers.end(), timer), g_steeredTimers.end());
}

} // namespace

double eventClockNow()
{
    return g_steered ? g_steeredNow : realClock().nsecsElapsed() / 1e9;
}

OneShotTimer::OneShotTimer()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // Moved to a local first, because a job that restarts this timer would otherwise replace
        // the function while it runs.
        std::function<void()> job = std::move(m_job);
        m_job = nullptr;
        if (job)
            job();
    });
}

OneShotTimer::~OneShotTimer()
{
    stop();
}

void OneShotTimer::start(double seconds, std::function<void()> job)
{
    // Starting again replaces the earlier deadline and job, so a timer has one job at most.
    stop();
    m_job = std::move(job);
    if (g_steered) {
        m_deadline = g_steeredNow + std::max(0.0, seconds);
        g_steeredTimers.push_back(this);
    } else {
        // A delay a person waits for (a search typed, a hover) ends when it says: a coarse
        // timer may end a one-second delay anywhere within 50 ms of it. Long delays may
        // be coarse, as single-shot timers are.
        const int milliseconds = int(std::max(0.0, seconds) * 1000 + 0.5);
        // 1.5 s gives 1500 and a precise timer; from 2000 ms on it is coarse.
        m_timer.setTimerType(milliseconds < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
        m_timer.start(milliseconds);
    }
}

void OneShotTimer::stop()
{
    m_timer.stop();
    // A deadline below 0 means the timer is not on the steered list, so this test must come before
    // the reset.
    if (m_deadline >= 0)
        forget(this);
    m_deadline = -1;
    m_job = nullptr;
}

bool OneShotTimer::isActive() const
{
    return m_timer.isActive() || m_deadline >= 0;
}

void steerEventClockForTesting(bool steered)
{
    g_steered = steered;
    g_steeredNow = 0;
}

// Runs due jobs in order of deadline, with the clock set to each deadline in turn. With timers at
// 1 and 3 and an advance from 0 to 2, the first runs at 1 and the second stays. If that job starts
// one of 0.5 s, it runs at 1.5 in the same call.
void advanceEventClockForTesting(double seconds)
{
    const double target = g_steeredNow + seconds;
    for (;;) {
        // Searched afresh each round, since a job may add or remove timers. Equal deadlines run in
        // the order they were started.
        auto due = std::min_element(g_steeredTimers.begin(), g_steeredTimers.end(),
                                    [](const OneShotTimer* a, const OneShotTimer* b) { return a->m_deadline < b->m_deadline; });
        if (due == g_steeredTimers.end() || (*due)->m_deadline > target)
            break;
        OneShotTimer* timer = *due;
        // Taken off the list before its job runs, and not touched afterwards, so the job may
        // restart or destroy the timer.
        g_steeredTimers.erase(due);
        g_steeredNow = std::max(g_steeredNow, timer->m_deadline);
        timer->m_deadline = -1;
        std::function<void()> job = std::move(timer->m_job);
        timer->m_job = nullptr;
        if (job)
            job(); // may start timers again, even this one
    }
    g_steeredNow = target;
}

} // namespace platform
