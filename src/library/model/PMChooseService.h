// The controller installs it when it is made; the library upkeep gives it
// (src/library/maintenance/PMMainController+Open.cpp).
#pragma once

// Lets records that are told to go to a time be chosen through the controller, and lets
// records reach the library folders.
void PMInstallChooseService();
