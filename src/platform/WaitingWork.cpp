/*
 * Keeps a first-in, first-out list of jobs that the application object's thread runs while it
 * waits; calls from another thread, or before a QCoreApplication exists, queue nothing and run
 * nothing.
 */
#include "platform/WaitingWork.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <deque>

namespace platform {

namespace {

// The window's thread's alone: no lock.
std::deque<std::function<void()>>& queued()
{
    static std::deque<std::function<void()>> jobs;
    return jobs;
}

bool onWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void queueWorkForWaits(std::function<void()> job)
{
    if (job && onWindowThread())
        queued().push_back(std::move(job));
}

void doWorkWhileWaiting(const std::function<bool()>& stillWaiting)
{
    if (!onWindowThread())
        return;
    // stillWaiting is asked again before each job, so a job once begun runs to its end even when
    // the wait is over meanwhile.
    while (!queued().empty() && stillWaiting()) {
        // Taken off first: a job may queue another, or wait itself.
        std::function<void()> job = std::move(queued().front());
        queued().pop_front();
        job();
    }
}

void dropWorkForWaits()
{
    if (onWindowThread())
        queued().clear();
}

bool hasWorkForWaits()
{
    return onWindowThread() && !queued().empty();
}

} // namespace platform
