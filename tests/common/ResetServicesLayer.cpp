// The services' answers to the controller and the menus, installed as main() installs them
// (the test executables of src/services and of the whole program).
#include "common/TestSupport.h"

#include "library/model/PMMainController.h"
#include "services/PMServices.h"

namespace testsupport {

void resetServicesLayers()
{
    PMInstallServices(PMMainController::mainController());
    resetUiLayers();
}

} // namespace testsupport
