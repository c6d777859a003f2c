#pragma once
// Whether a window can be shown: Qt's X11 and Wayland platforms abort the program when their
// display is missing, so the programs look first and say so in one line.

// True when the platform Qt will use has a display to open (or needs none, as the offscreen
// platform); otherwise writes "PROGRAM: no display ..." and hint to standard error and
// returns false.
bool displayAvailable(const char* program, const char* hint);
