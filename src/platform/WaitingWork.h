// Work the window's thread does while it would otherwise wait for its workers. Some first
// uses can only happen on that thread (the icon theme read, an icon drawn): queued ahead,
// they run at the next wait that has time for them instead of in the paint that needs them.
#pragma once

#include <functional>

namespace platform {

// Queues a job for the window's thread; each queued job runs once, in the order queued.
void queueWorkForWaits(std::function<void()> job);
// On the window's thread: runs queued jobs, one after another, while stillWaiting() says
// the thread would wait. Elsewhere it does nothing.
void doWorkWhileWaiting(const std::function<bool()>& stillWaiting);
// Drops the jobs that no wait ran.
void dropWorkForWaits();
bool hasWorkForWaits();

} // namespace platform
