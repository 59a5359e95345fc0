// The image folders' service to the movie records (src/images/PMImageServices.cpp).
#pragma once

// Lets the movie records store their covers and previews in the image folders and read
// their image hashes; the program, the tests and the benchmarks install it at start.
void PMInstallImageServices();
