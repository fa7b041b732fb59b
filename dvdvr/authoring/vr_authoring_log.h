// The failure line both halves of the VR authoring filter print, under the
// filter's one source name.
#pragma once

void VrAuthoringFailed(int line, const char* name);
#define VR_FAILED(name) VrAuthoringFailed(__LINE__, name)
// The line of an area whose load check failed and no repair covered.
void VrAuthoringCheckFailed(int line, const char* name, const char* dir);
