// The media-playback (VO) source handler's flags as the scaler control sets
// them.
#pragma once

#include <cstdint>

// Asks the video firmware to send the VO information again.
void CVoRequestInfo();
// The VO-info-failed flag and the VO-ready flag.
void CVoSetInfoFailFlag();
void CVoClearInfoFailFlag();
int CVoGetInfoFailFlag();
void CVoSetVoReadyFlag();
int CVoGetVoReadyFlag();
// Start state: how often the VO information was asked for again.
int CVo_startstate_info_requests();
// The release flag: the next source change releases no VO source itself.
void CVoSetReleaseFlag(int flag);
// While set the VO row's DetectMode does not ask for the VO information.
void CVoSetInfoFetchHold(uint8_t hold);
