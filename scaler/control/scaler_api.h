// Scaler control: boot-up flag, picture-in-picture information and the
// force-background requests.
#pragma once

void Scaler_SetBootupFlag(int flag);
void Scaler_SetPipInfo(int mode, int second, int third);
// Requester 0..6; the background shows while any requester holds it.
void Scaler_ForceBg(int display, int requester, int on);
