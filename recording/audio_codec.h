// The audio decoding filters' mapping of media subtypes to the audio DSP's
// codec numbers.
#pragma once

// The audio DSP's codec number for a media subtype; 0 for a subtype it does
// not know.
int MediaSubtypeToAudioCodecId(int subtype);
