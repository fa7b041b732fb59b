// Picture API: the picture-quality items of the current source. Each setter
// stores its value in the application's record of the relevant source
// (PicModeData, PictureCurveData, VipQualityData) and then applies it through
// its driver step; getters only read the record (0 without one). Unless said
// otherwise the source is the main source (the main display's source index).
#pragma once

#include <cstdint>

// ---- the fifteen numbered picture items (VIP bytes 21-36) of a display's
// source: display 0 or 1; items above 14 are refused.
void Scaler_SetPictureInfo(int display, uint32_t item, uint8_t value);
uint8_t Scaler_GetVipInfo(int display, uint32_t item);

void Scaler_SetPictureItem0(uint8_t value);
uint8_t Scaler_GetPictureItem0();
void Scaler_SetI_DCTI(uint8_t value);
uint8_t Scaler_GetI_DCTI();
void Scaler_SetPictureItem4(uint8_t value);
uint8_t Scaler_GetPictureItem4();
void Scaler_SetRTNR_Y(uint8_t value);
uint8_t Scaler_GetRTNR_Y();
void Scaler_SetUzuSharp(uint8_t value);
uint8_t Scaler_GetUzuSharp();
// Items 7-12: stored only.
void Scaler_SetPictureItem7(uint8_t value);
uint8_t Scaler_GetPictureItem7();
void Scaler_SetPictureItem8(uint8_t value);
uint8_t Scaler_GetPictureItem8();
void Scaler_SetPictureItem9(uint8_t value);
uint8_t Scaler_GetPictureItem9();
void Scaler_SetPictureItem10(uint8_t value);
uint8_t Scaler_GetPictureItem10();
void Scaler_SetPictureItem11(uint8_t value);
uint8_t Scaler_GetPictureItem11();
void Scaler_SetPictureItem12(uint8_t value);
uint8_t Scaler_GetPictureItem12();
void Scaler_SetPictureItem13(uint8_t value);
uint8_t Scaler_GetPictureItem13();
void Scaler_SetRTNR_C(uint8_t value);
uint8_t Scaler_GetRTNR_C();

// ---- picture mode items of the effective source (the source the 2D-to-3D
// path saved while its second capture path is in use).
void Scaler_SetContrast(uint8_t value);
void Scaler_SetBrightness(uint8_t value);
uint8_t Scaler_GetContrast();
uint8_t Scaler_GetBrightness();
uint8_t Scaler_GetSaturation();
uint8_t Scaler_GetSharpness();
// A picture-mode percent (0-100; the records store any byte, and more than
// 100 counts as 100) as a gain byte: percent x 2.55 truncated, 100 gives 254.
uint8_t Scaler_PercentToGain(uint8_t percent);
// 50 without a record, or for mode 89 with a decoder source on either display.
uint8_t Scaler_GetHue();
void Scaler_SetSaturation(uint8_t value);
void Scaler_SetHue(uint8_t value);
void Scaler_SetSharpness(uint8_t value);
void Scaler_SetPictureMode(uint8_t mode);
// Re-applies the S-gamma curve and the colour temperature (value not used).
void Scaler_SetColorTemp(uint8_t value);
uint8_t Scaler_GetDefaultDNRLevel(uint8_t display);

// ---- colour curves: the points at UI 0, 50 and 100; 1 when stored, 0
// without a record.
int Scaler_SetBrightnessCurve(uint8_t at0, uint8_t at50, uint8_t at100);
int Scaler_SetContrastCurve(uint8_t at0, uint8_t at50, uint8_t at100);
int Scaler_SetSaturationCurve(uint8_t at0, uint8_t at50, uint8_t at100);
void Scaler_GetBrightnessCurve(uint8_t* at0, uint8_t* at50, uint8_t* at100);
void Scaler_GetContrastCurve(uint8_t* at0, uint8_t* at50, uint8_t* at100);
void Scaler_GetSaturationCurve(uint8_t* at0, uint8_t* at50, uint8_t* at100);

// ---- further VIP items.
void Scaler_SetInputPeaking(uint8_t value);
uint8_t Scaler_GetInputPeaking();
void Scaler_SetVipByte03(uint8_t value);
uint8_t Scaler_GetVipByte03();
void Scaler_SetVipByte04(uint8_t value);
uint8_t Scaler_GetVipByte04();
void Scaler_SetDI_mode_a(uint8_t value);
uint8_t Scaler_GetDI_mode_a();
void Scaler_SetDI_mode_b(uint8_t value);
uint8_t Scaler_GetDI_mode_b();
void Scaler_SetDNR_spatial_y(uint8_t value);
uint8_t Scaler_GetDNR_spatial_y();
void Scaler_SetDNR_spatial_c(uint8_t value);
uint8_t Scaler_GetDNR_spatial_c();
void Scaler_SetDNR_spatial(uint8_t value);
void Scaler_SetDNR_temporal(uint8_t value);
uint8_t Scaler_GetDNR_temporal();
void Scaler_SetVipByte09(uint8_t value);
uint8_t Scaler_GetVipByte09();
void Scaler_SetVipByte11(uint8_t value);
uint8_t Scaler_GetVipByte11();
void Scaler_SetVipByte12(uint8_t value);
uint8_t Scaler_GetVipByte12();
void Scaler_SetVipByte13(uint8_t value);
uint8_t Scaler_GetVipByte13();
void Scaler_SetUzuHCoef(uint8_t value);
uint8_t Scaler_GetUzuHCoef();
void Scaler_SetUzuVCoef(uint8_t value);
uint8_t Scaler_GetUzuVCoef();
void Scaler_SetVipByte16(uint8_t value);
uint8_t Scaler_GetVipByte16();
void Scaler_SetDCCMode(uint8_t mode);
void Scaler_SetDCCMode2(uint8_t mode);
void Scaler_SetDccLevel(uint8_t level, uint8_t sceneChange);
uint8_t Scaler_GetDccLevel();
// The DCC level, 4 for any level of 5 or more.
uint8_t Scaler_GetDccLevelMax4();
void Scaler_SetVipByte18(uint8_t value);
uint8_t Scaler_GetVipByte18();
// The S-gamma curve's mode, index, low and high: each setter programs the
// curve with the other three.
void Scaler_SetSGammaMode(uint8_t value);
uint8_t Scaler_GetSGammaMode();
void Scaler_SetSGammaIndex(uint8_t value);
uint8_t Scaler_GetSGammaIndex();
void Scaler_SetSGammaHigh(uint8_t value);
uint8_t Scaler_GetSGammaHigh();
void Scaler_SetSGammaLow(uint8_t value);
uint8_t Scaler_GetSGammaLow();
void Scaler_SetSharpness1D2D_EGSM(uint8_t value);
uint8_t Scaler_GetSharpness1D2D_EGSM();
void Scaler_SetVipByte44(uint8_t value);
uint8_t Scaler_GetVipByte44();
void Scaler_SetVipByte45(uint8_t value);
uint8_t Scaler_GetVipByte45();
// Byte 47 and the MPEG NR bytes 64 and 65 are read from display 0's UI source.
void Scaler_SetVipByte47(uint8_t value);
uint8_t Scaler_GetVipByte47();
void Scaler_SetBTR(uint8_t value);
void Scaler_SetBTRMode(uint8_t value);
void Scaler_SetDIBTR(uint8_t value, uint8_t smallWidth);
void Scaler_SetDIBTRMode(uint8_t value, uint8_t smallWidth);
uint8_t Scaler_GetBTR();
uint8_t Scaler_GetDIBTR();
uint8_t Scaler_GetBTRMode();
uint8_t Scaler_GetDIBTRMode();
void Scaler_SetPelorinNewIntra(uint8_t value);
uint8_t Scaler_GetPelorinNewIntra();
void Scaler_SetVipByte51(uint8_t value);
uint8_t Scaler_GetVipByte51();
void Scaler_SetPeakingTable(uint8_t value);
uint8_t Scaler_GetPeakingTable();
void Scaler_SetVipByte53(uint8_t value);
uint8_t Scaler_GetVipByte53();
void Scaler_SetVipByte54(uint8_t value);
uint8_t Scaler_GetVipByte54();
void Scaler_SetVipByte55(uint8_t value);
uint8_t Scaler_GetVipByte55();
void Scaler_SetVipByte56(uint8_t value);
uint8_t Scaler_GetVipByte56();
void Scaler_SetVipByte57(uint8_t value);
uint8_t Scaler_GetVipByte57();
void Scaler_SetVipByte58(uint8_t value);
uint8_t Scaler_GetVipByte58();
void Scaler_SetSourceAutoMA(uint8_t flag);
uint8_t Scaler_GetSourceAutoMA();
void Scaler_SetVipByte60(uint8_t value);
uint8_t Scaler_GetVipByte60();
void Scaler_SetICMTable(uint8_t value);
uint8_t Scaler_GetICMTable();
void Scaler_SetICMGlobalAdjust(uint8_t type);
void Scaler_SetVipByte62(uint8_t value);
uint8_t Scaler_GetVipByte62();
void Scaler_SetUnsharpMask(uint8_t value);
uint8_t Scaler_GetUnsharpMask();
void Scaler_SetMpegNR_H(uint8_t value);
uint8_t Scaler_GetMpegNR_H();
void Scaler_SetMpegNR_V(uint8_t value);
uint8_t Scaler_GetMpegNR_V();
void Scaler_SetDNRTable(uint8_t value);
uint8_t Scaler_GetDNRTable();
void Scaler_SetVipByte67(uint8_t value);
uint8_t Scaler_GetVipByte67();
void Scaler_SetVipByte68(uint8_t value);
uint8_t Scaler_GetVipByte68();
void Scaler_SetNewRTNR_mixWeight(uint8_t value);
uint8_t Scaler_GetNewRTNR_mixWeight();
void Scaler_SetNew_RTNR_style(uint8_t style);
uint8_t Scaler_GetNew_RTNR_style();
// The auto-MA flag to the firmware (with 0 the DI preset is reset too).
void Scaler_SetEnterAutoMA(uint8_t flag);

// ---- analysis runs: one analysis flow, then the stored settings again.
void Scaler_RunEdgeAnalysis();
void Scaler_RunColorFieldAnalysis();
void Scaler_RunColorSceneAnalysis();
void Scaler_RunColorAnalysis();
