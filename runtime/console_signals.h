// The console's signal handling, for runtime/console*.cpp (runtime/console.h is the
// public face): SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the program to end (unattended,
// SIGHUP is kept for console_take_hangup instead); SIGPIPE and SIGXFSZ are ignored so
// that the writes say so. A signal makes a self-pipe readable for good, which wakes
// every wait of the console.
#pragma once

// The handlers and the self-pipe.
void signals_install();
// The self-pipe's read end for poll: readable once the program is asked to end (-1
// when it could not be made).
int signals_wake_fd();
// SIGINT/SIGTERM (or SIGHUP, SIGQUIT, EPIPE) seen: the same as console_interrupted.
bool signals_quit();
// console_set_unattended was called: standard input is no longer read.
bool signals_unattended();
