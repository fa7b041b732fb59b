// The scaler task: its display-ready handshake as other modules read it.
#pragma once

// Set by the task once the display it brought up is ready; 0 otherwise.
int Scaler_GetDisplayReady();
