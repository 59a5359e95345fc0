// What the library's model asks of its upkeep, given at start-up (main() and the tests'
// reset of the library layer install it once the controller is made): records chosen for
// playback, the library and image folders, the names' decoding, the window's selection
// that a search may take, and the commands' validation of the controller's menu items.
#pragma once

void PMInstallLibraryServices();
