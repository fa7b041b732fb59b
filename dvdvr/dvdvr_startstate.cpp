// Start state of the DVD-VR navigator as the model's lifecycle reaches it,
// and the DVD-VR authoring filter as the record flow manager reaches it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvdvr/CVRAuthoring.h"
#include "dvdvr/vmgi/rtr_vmgi.h"

// ---- navigator --------------------------------------------------------------------------------

void CRTR_VMGI::xClearTimePosQueue()
{
    COsalMutexGuard guard(&m_oLock);
    for (int i = 0; i < m_aTimePosQueue.GetSize(); ++i)
        free(m_aTimePosQueue[i]);
    m_aTimePosQueue.RemoveAll();
    m_nStaleEPEntries = 0;
}

void CRTR_VMGI::xResetNavState()
{
    xClearTimePosQueue();
    const uint8_t playMode = m_oVrNav.byPlayMode;
    memset(&m_oVrNav, 0, sizeof m_oVrNav);
    m_oVrNav.byPlayMode = playMode;
    m_oVrNav.nPlayRate = 256;
    m_oVrNav.nScanRate = 256;
    m_oVrNav.nSpeed = 256;
    m_oVrNav.i64PTSOffset = 1000000;
}

// ---- DVD-VR authoring filter ---------------------------------------------------------------

namespace {

constexpr unsigned int kMaxChapterVobus = 4000;

}  // namespace

CVRAuthoring::CVRAuthoring() : m_bDropAllData(false), m_chapterPeriod(0) {}

CVRAuthoring::~CVRAuthoring() = default;

int CVRAuthoring::DropAllData()
{
    printf("//////////////////////////////DropAllData////////--- %d\n", int(m_bDropAllData));
    m_bDropAllData = true;
    return 1;
}

// The model's VOBU entry allocation is not built yet: it takes every period.
HRESULT CVRAuthoring::SetChapterPeriod(unsigned int vobus)
{
    if (vobus > kMaxChapterVobus)
        vobus = kMaxChapterVobus;
    m_chapterPeriod = vobus;
    return S_OK;
}

// ---- model operations built with their neighbours ------------------------------------------

// A title position to its cell and frame: the navigator's, not built yet.
// Until then no position is known and every title time is refused.
int CRTR_VMGI::GetPbInfoFromPGLPbTime(bool /*isPL*/, int /*title*/, int /*frame*/, uint8_t* cellType, int* cell,
                                      int* frameInCell)
{
    *cellType = 0;
    *cell = 0;
    *frameInCell = 0;
    return 0;
}

// The local date-time as the recording appends stamp their records: not
// built yet; until then the stamp is all zero.
void CRTR_VMGI::xGetCurrentDateTime(uint8_t* out)
{
    memset(out, 0, sizeof(DVR_DATE_TIME) - 1);
}
