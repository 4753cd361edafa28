// modes-station's run: every port bound first (the inputs' listeners and the feeds'; a
// bind error ends the run before anything is read), then the sky, the feeds and the
// page, and only then the inputs, so a receiver already waiting loses nothing. The input
// thread hands each block it reads to the sky in one step and the sky's results to the
// feeds in another; the main thread waits for signals: SIGHUP makes every input
// reconnect, SIGTERM and SIGINT end the run (as the end of every input does when all
// are finite), after which what was read is drained into the sky and the feeds and one
// line of counts goes to standard error.
#pragma once
#include "station/options.h"

// Returns the exit status: 0 after a clean end, 2 when a port or folder could not be
// had at start (said on standard error).
int station_run(const StationOptions& options);
