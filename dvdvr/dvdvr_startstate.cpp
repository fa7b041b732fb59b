// Start state of the DVD-VR navigator as the model's lifecycle and the
// live-pause step reach it, of A-B deletion as the live-pause step reaches
// it, and of the DVD-VR authoring filter as the record flow manager reaches
// it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvdvr/CVRAuthoring.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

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

// Play commands are not built yet: every one is refused, nothing changes.
int CRTR_VMGI::PlayAtPGEP(int, int)
{
    return 0;
}

// ---- A-B deletion ---------------------------------------------------------------------------------

// A-B deletion is not built yet: it refuses with the failure line and
// changes nothing.
int CRTR_VMGI::ABDelPG(int, int, int, int, int, int)
{
    VMGI_FAILED();
    return 0;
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
