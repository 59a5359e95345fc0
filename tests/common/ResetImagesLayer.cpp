// The image folders' answers to the records, installed as main() installs them before the
// library's reset (the test executables of the image folders and of the layers above).
#include "common/TestSupport.h"

#include "library/model/PMMainController.h"
#include "images/PMImageServices.h"

namespace testsupport {

void resetImagesLayers()
{
    // The controller is made first, as in main(); the records then reach the image folders.
    PMMainController::mainController();
    PMInstallImageServices();
    resetLibraryLayers();
}

} // namespace testsupport
