// Progress screen of the install on the panel.
#pragma once

// Sets up the remote calls, the video output and the drawing surface with
// the font in `dir`. 0.
int start_ui(const char* dir);

// Screen thread: draws the progress until the install state turns nonzero.
void* progress_thread(void* unused);
