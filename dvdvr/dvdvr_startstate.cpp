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
