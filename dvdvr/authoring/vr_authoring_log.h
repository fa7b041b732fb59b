// The failure line both halves of the VR authoring filter print, under the
// filter's one source name.
#pragma once

void VrAuthoringFailed(int line, const char* name);
#define VR_FAILED(name) VrAuthoringFailed(__LINE__, name)
