// Live mode's table view (--view table): while it is on, the console's own standard
// output (echo, report, table dump, sentences, "database pleine") goes to /dev/null, and
// a thread draws the sky on the terminal once a second in the terminal's alternate
// screen. File.log and COM2 go on exactly as in the scrolling view. Plain ANSI sequences.
#pragma once

enum class LiveView { scroll, table };  // --view

// Starts the view when view is the table (and standard output a terminal); false
// (nothing done) otherwise.
bool sky_view_begin(LiveView view);
// Stops the thread and gives the terminal back as it was. Also run at exit, and on the
// signal that ends the program the hard way.
void sky_view_end();
