// The window layer's answers to the layers below, installed as main() installs them, and
// what an earlier test left of them (the test executables of src/ui and the layers above).
#include "common/TestSupport.h"

#include "library/model/PMMainController.h"
#include "ui/commands/PMLibraryWindowCalls.h"
#include "ui/library_window/PMLibraryWindowController.h"

namespace testsupport {

void resetUiLayers()
{
    PMMainController& controller = PMMainController::mainController();
    // Playback's requests reach the window layer, as main() connects them.
    controller.connectPlaybackController();
    // No observer of the interface refresh is left from an earlier test.
    controller.libraryWindowController().setUpdateUserInterfaceHook(nullptr);
    // The upkeep's calls reach the library window and the commands, as main() installs them.
    PMLibraryWindowCalls::install();
    // Playback puts its state back with the library's parts (the controller's reset).
    resetImagesLayers();
}

} // namespace testsupport
