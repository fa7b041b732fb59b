// The video output's information as the firmware's scaler driver reports it
// (the reply of the VO-information query, command 18), kept in host order,
// and the checks the scaler control makes before it trusts an update.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScalerVoInfo {
    uint32_t mode;  // VO display mode 0-10
    uint32_t h_start, v_start, h_width, v_length, h_total, v_total;
    uint32_t chroma_fmt, progressive, h_freq, v_freq;
    uint32_t pixel_clk;  // Hz
    uint32_t i_ratio;
    uint32_t source;     // low byte: where the picture comes from
    uint32_t srcFlag;    // low byte: picture quality uses its VO source class
    uint32_t afd;
    uint32_t word16, word17;
    uint32_t mode_3d, force2d;
    uint32_t word20;
};
static_assert(sizeof(ScalerVoInfo) == 84, "21 words");
static_assert(offsetof(ScalerVoInfo, pixel_clk) == 44, "pixel clock is word 11");
static_assert(offsetof(ScalerVoInfo, source) == 52, "source is word 13");
static_assert(offsetof(ScalerVoInfo, mode_3d) == 72, "3D mode is word 18");
static_assert(offsetof(ScalerVoInfo, word20) == 80, "word 20 last");

// Bytes of the VO information compared with the saved copy (words 0-19).
constexpr size_t SCALER_VO_INFO_COMPARED = offsetof(ScalerVoInfo, word20);

// Reads the VO information (command 18) and compares its first 20 words
// with the saved copy: the VO-information flag, 1 when they are equal. A
// failed read keeps the information it had and gives 0.
uint8_t Scaler_UpdateVoInfo();
// The last VO information read from the firmware.
ScalerVoInfo& Scaler_GetVoInfo();
// The copy of the last successful VO mode detection.
ScalerVoInfo& Scaler_GetSavedVoInfo();
// Low byte of word 13; Scaler_SetVOFromLocal sets word 13 to 1.
uint8_t Scaler_VOFrom();
void Scaler_SetVOFromLocal();
// Low byte of word 14.
uint8_t Scaler_GetVoSrcFlag();
void Scaler_SetVoInfoUnchanged(uint8_t flag);
uint8_t Scaler_GetVoInfoUnchanged();
void Scaler_SetVoInfoVersion(uint32_t version);
uint32_t Scaler_GetVoInfoVersion();
void Scaler_SetMvVersion(uint32_t version);
uint32_t Scaler_GetMvVersion();

// Checks of a VO information update; every one passes in this system.
int Scaler_GetVoCheckOption();            // 1
int Scaler_GetVoNewVersion();             // 0
int Scaler_VoCheckIndex();                // 1
int Scaler_VoCheckSupported(uint32_t version);  // 1
int Scaler_VoCheckAll();                  // both checks
int Scaler_GetVoInfoValid();              // 1

// Validity notifications: valid 1 counts one more (never 0 after a wrap).
void Scaler_SetVoValid(uint8_t valid);
uint8_t Scaler_GetVoValid();
