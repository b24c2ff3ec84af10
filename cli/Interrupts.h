#pragma once
// Ctrl-C, SIGTERM, SIGHUP and a closed pipe end the program at once: what it was writing is
// removed first, and the exit status is 128 + the signal's number.

// Installs the handlers (once, before any file is written).
void InstallInterruptHandlers();
