// The media-playback (VO) source handler: its flags as the scaler control
// and the firmware's callback set them, the VO frame-sync decision, the
// video-out DMA switch and the OSD on-top switch. The handler row itself
// (CVoInitial, CUSBDetectMode, CVoCheckMode, CVoInProcSetup, CVoRelease) is
// declared with the handler table.
#pragma once

#include <cstdint>

class OsdManagerTopView;

// Asks the video firmware to send the VO information again (command 20).
void CVoRequestInfo();
// Switches the video-out DMA on (1) or off through the video agent; 1.
int CVoVodmaEnable(int on);
// The frame-sync field of the current display for a VO picture.
void CVoDecideFrameSync();

// The VO-info-failed flag (a read failed before any VO-ready) and the
// VO-ready flag (the firmware announced new information).
void CVoSetInfoFailFlag();
void CVoClearInfoFailFlag();
int CVoGetInfoFailFlag();
void CVoSetVoReadyFlag();
void CVoClearVoReadyFlag();
int CVoGetVoReadyFlag();
// The release flag: the VO row's Release also switches the video-out DMA
// off.
void CVoSetReleaseFlag(int flag);
// While set the VO row's DetectMode does not ask for the VO information.
void CVoSetInfoFetchHold(uint8_t hold);
// While set the VO row's CheckMode finds the picture stable without asking.
void CVoSetCheckHold(uint8_t hold);
// The next CheckMode finds the picture unstable.
void CVoForceUnstable();

// The OSD top-view manager the on-top switch reconfigures (null while the
// application has set none).
OsdManagerTopView* Scaler_GetOsdManager();
