// Settings carried to and from the scaler driver of the video firmware, one
// wrapper per command, and the small state tests and readers beside them.
// Set wrappers fill the command's slot before the call and get wrappers copy
// it out after it, all under the channel lock; a failure prints its line
// with the result.
#pragma once

#include <cstdint>

#include "scaler/display/scaler_vo_info.h"

// One byte into a command's slot, sent under the channel lock: the
// firmware's reply; the second prints the failure line (with the reply) on
// a non-zero reply.
int Scaler_SendSlotByte(int command, uint8_t value);
void Scaler_SetSlotByte(int command, uint8_t value, const char* failure);

int Scaler_SetDcrOnOff(uint8_t on);  // 1 ok, 0 failure
int Scaler_GetDcrOnOff();
void Scaler_SetDCL(uint32_t value);
int Scaler_GetDCL(uint32_t* out);  // 1 with *out in host order; 0 for null or failure
void Scaler_SetCoring_LV(uint8_t level);
// Closed captions on channel 0 or 1 (any other channel is refused).
void Scaler_StopVbiCC(int channel);
void Scaler_PlayVbiCC(int channel);
void Scaler_SetVbiCCBufferAddr(const uint32_t* address);
void Scaler_VbiCCSlotEnable();
void Scaler_VbiCCSlotDisable();
// Tables sent as they are (480, 480 and 20 bytes); 0 for null, else 1.
constexpr uint32_t SCALER_3D_TABLE_BYTES = 480;
constexpr uint32_t SCALER_DNR_LEVEL_TABLE_BYTES = 20;
int Scaler_RegPal3DTable(const uint8_t* table);
int Scaler_RegNtsc3DTable(const uint8_t* table);
int Scaler_RegDnrLevelTable(const uint8_t* table);
const uint8_t* Scaler_GetPal3DTable();
const uint8_t* Scaler_GetNtsc3DTable();
const uint8_t* Scaler_GetDnrLevelTable();
void Scaler_SetTableNRSpatial(uint8_t value);
uint8_t Scaler_GetTableNRSpatial();
void Scaler_Set_Mmap_Mode(uint32_t value);
void Scaler_SetDccMode(uint8_t value);
uint8_t Scaler_GetDccMode();
void Scaler_SetTVAutoNRMode(uint8_t value);
uint8_t Scaler_GetTVAutoNRMode();
void Scaler_SetAutoMAFlag1(uint8_t value);
void Scaler_SetAutoMAFlag2(uint8_t value);
void Scaler_SetAutoMAFlag3(uint8_t value);
void Scaler_SetAutoMAFlag4(uint8_t value);
uint8_t Scaler_GetAutoMAFlag1();
uint8_t Scaler_GetAutoMAFlag2();
uint8_t Scaler_GetAutoMAFlag3();
uint8_t Scaler_GetAutoMAFlag4();
uint8_t Scaler_GetAutoMAFlag();
void Scaler_SetHistogramFlag(uint8_t value);
uint8_t Scaler_GetHistogramFlag();
// Reads the VO information (command 18) into the current display: 1
// decoded, 0 failure.
int Scaler_GetVoInfoFromDriver();
// The VO information from its 84 big-endian bytes, in host order.
void Scaler_VoInfoFromBytes(const uint8_t* bytes, ScalerVoInfo* info);
// The VO information in command 18's slot, in host order (nothing while
// there is no share block).
void Scaler_ReadVoInfoSlot(ScalerVoInfo* info);
// Decodes the VO information into the current display (mode id, capture
// window before overscan, totals, chroma, scan, frequencies, ratio, AFD): 1,
// or 0 when the mode or the chroma format is unknown (decoding goes on).
int Scaler_DecodeVoInfo(const ScalerVoInfo& info);
// Prints words 0-13 and 15 of the VO information.
void Scaler_PrintVoInfo(const ScalerVoInfo& info);

// The VO aspect mode (command 21, one byte): the firmware's result.
int Scaler_SetVoAspectMode(uint8_t mode);

// EyeGuard and curtain.
void Scaler_SetEyeGuardContrast(int item, uint8_t value);
void Scaler_SetEyeGuardBrightness(int item, uint16_t value);
uint8_t Scaler_GetEyeGuardContrast(int item);
uint16_t Scaler_GetEyeGuardBrightness(int item);
void Scaler_SetEyeGuardMode(int mode, int on);
int Scaler_IsEyeGuardOn(int index);

// The 3D OSD shift: each is stored, then applied to the OSD shift register
// (the value clamped to -29..25 first; the switch applies the stored value
// when on, 0 when off).
void Scaler_Set3DOsdShiftWay(int way);
void Scaler_Set3DOsdShiftEnable(int on);
void Scaler_Set3DOsdShiftValue(int value);
void Scaler_Set2DCvt3DVgip2Flag(int flag);

// Tests and readers.
int Scaler_GetFramePackingType();  // 1 1280 x 1470, 2 1920 x 2205, 3 interlaced 1920 x 540, else 0
int Scaler_Is3DSupported(int cvtFlag, int format);
int Scaler_IsFRCLastLineTuneAllowed();
int Scaler_IsFixDclkMode(int display);
int Scaler_Is2DCvt3DActive();
void Scaler_ReadHistogram();
uint32_t Scaler_ReadCounterSum();
uint16_t Scaler_GetDispVActEnd();
uint16_t Scaler_GetDispVActLen();
