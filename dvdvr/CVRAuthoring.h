// The authoring filters at the end of a recording flow: the DVD-VR authoring
// filter ("VR Authoring") and the file authoring filter. Both take the DVD
// program muxer's packs and records and raise FE_RECORD_STOP, FE_RECORD_FULL
// and FE_RECORD_DISC_ERROR on their flow.
#pragma once

#include "dvdvr/authoring/CFileAuthoring.h"
#include "filters/CFilter.h"

class CVRAuthoring : public CBaseFilter {
public:
    CVRAuthoring();
    ~CVRAuthoring() override;

    // Gives up the recording's data from now on: prints the flag's previous
    // value, sets it and answers 1.
    int DropAllData();
    // The chapter length in VOBUs, at most 4000; S_FALSE when the DVD-VR
    // model refuses it, else S_OK and the value is kept.
    HRESULT SetChapterPeriod(unsigned int vobus);

protected:
    bool m_bDropAllData;
    unsigned int m_chapterPeriod;
};
