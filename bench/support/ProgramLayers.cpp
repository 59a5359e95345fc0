// What the program installs at start-up into the controller, for the benchmarks that make
// it: the library's services, the records' image services and the window's calls of the
// library's upkeep.
#include "BenchSupport.h"

#include "library/model/PMMainController.h"
#include "images/PMImageServices.h"
#include "library/maintenance/PMLibraryServices.h"
#include "ui/commands/PMLibraryWindowCalls.h"

namespace benchsupport {

void installProgramLayers()
{
    PMInstallLibraryServices();
    PMInstallImageServices();
    PMLibraryWindowCalls::install();
}

} // namespace benchsupport
