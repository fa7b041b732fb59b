// The board's input-source tables as the scaler keeps them: registered once
// by the board set-up, read later by index; no copy is made, so a registered
// table must stay valid.
#pragma once

#include <cstdint>

// Input format code of the video decoder.
typedef uint32_t ENUM_TVD_INPUT_FORMAT;

struct InputSrcTableRow {
    ENUM_TVD_INPUT_FORMAT inputFormat;
    uint16_t srcId;       // high byte source type, low byte sub-code
    uint16_t srcKey;      // low byte source type, high byte port number
    uint8_t initUiSrc;    // initial UI source
    uint8_t handlerRow;   // 0 AV/S-video, 1 TV, 2 HDMI, 3 VGA, 4 YPbPr, 5 video output
    const uint32_t* words;  // words read by the input handlers, or null
    uint32_t finalWord;
};

void Scaler_RegInputSrcTable(const InputSrcTableRow* table);
const InputSrcTableRow* Scaler_RegSrcAuxTable(const InputSrcTableRow* table);

// The registered tables (null before registration).
const InputSrcTableRow* Scaler_GetInputSrcTable();
const InputSrcTableRow* Scaler_GetSrcAuxTable();
