// The operator's menu and its run modes.
#pragma once

// Runs the menu until 200 (or end of input); returns the exit status, 0.
int menu_main();
