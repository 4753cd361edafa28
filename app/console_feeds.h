// The console's feeds and map page, served from the console's sky, and the unattended
// run (--live) that a service manager starts.
#pragma once
#include "app/sky_view.h"
#include "feeds/feeds.h"
#include "sky/sky.h"

// Starts the feeds asked for in feeds (nothing when none is), wired to the console's sky
// (started first, with the configuration sky: the receiver's position comes from it).
// false: one line said on standard error, the program stops with status 2.
bool console_feeds_start(const FeedsConfig& feeds, const SkyConfig& sky);
void console_feeds_stop();
// --live: live mode in the view given until SIGTERM or SIGINT with standard input
// unread; SIGHUP reopens File.log. Ends with one summary line on standard error;
// returns the exit status.
int console_feeds_run_live(LiveView view);
