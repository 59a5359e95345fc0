// The state earlier tests left in the platform's singletons, put back before each test.
#include "common/TestSupport.h"

#include "platform/Alert.h"
#include "platform/EventClock.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/WaitingWork.h"

namespace testsupport {

void resetPlatformLayer()
{
    // The controls' clock runs on real time again (a test that steered it and stopped early).
    platform::steerEventClockForTesting(false);
    // Work an earlier test queued for the window's waits.
    platform::dropWorkForWaits();
    // Lines and alerts go where the test says.
    platform::setSystemLogSink(nullptr);
    platform::setAlertHandler(nullptr);
    // The settings an earlier test stored.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (const platform::DictionaryPtr stored = defaults.persistentDomain())
        for (const QString& key : stored->keys())
            defaults.removeObjectForKey(key);
}

} // namespace testsupport
