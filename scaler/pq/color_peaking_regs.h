// The peaking block's filter and coefficient registers, the main display's
// gain and range registers and the fields of those words, shared by the
// peaking driver and the colour analysis flows.
#pragma once

#include <cstdint>

#include "platform/reg_field.h"

constexpr uint32_t kPeakingFilter = 0xb802a528;  // one set, for either display
constexpr uint32_t kPeakingCoef = 0xb802a5c4;
constexpr uint32_t kPeakingMainGain = 0xb802a52c;
constexpr uint32_t kPeakingMainRange = 0xb802a530;

// Filter and coefficient words.
constexpr BitField<> kFilterSelA = field_bits(27, 26), kFilterSelB = field_bits(25, 24), kCoefC0 = field_bits(20, 12),
                     kCoefC1 = field_bits(8, 0);
constexpr BitField<> kCoefC2 = field_bits(31, 24), kCoefC3 = field_bits(22, 16), kCoefC4 = field_bits(14, 8),
                     kCoefScale = field_bits(5, 0);
// Gain word and ranges.
constexpr BitField<> kGainHigh = field_bits(23, 16), kGain1 = field_bits(15, 8), kGain2 = field_bits(7, 0);
constexpr BitField<> kRangePos = field_bits(27, 18), kRangeNeg = field_bits(17, 8), kCoring = field_bits(7, 0);
