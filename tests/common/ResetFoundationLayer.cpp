// The state earlier tests left in the foundation's singletons (and the platform's below it),
// put back before each test.
#include "common/TestSupport.h"

#include "foundation/PMLogReader.h"

namespace testsupport {

void resetFoundationLayers()
{
    // The log function looks for its reader again.
    PMLogReaderForgetForTesting();
    resetPlatformLayer();
}

} // namespace testsupport
