// Options and small run-time state of the scaler library.
#include "scaler/control/scaler_registry.h"

namespace {

uint8_t g_bootup;

}  // namespace

int Scaler_GetBootupFlag() { return g_bootup != 0 ? 1 : 0; }
void Scaler_SetBootupFlag(int flag) { g_bootup = uint8_t(flag); }
