// The program's services (help, the about panel, the Dock badge) answer the controller and
// the menus below them through what they install here: the start-up and the tests' main
// call it once the controller exists. Calling it again changes nothing.
#pragma once

class PMMainController;

void PMInstallServices(PMMainController& controller);
