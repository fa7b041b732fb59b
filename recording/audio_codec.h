// The audio DSP's codec numbers of the media subtypes (the audio decoder's
// table), for the decoder and for the audio utility's codec query.
#pragma once

// The codec number of a media subtype; 0 for a subtype the DSP cannot decode.
long MediaSubtypeToAudioCodec(long subtype);
