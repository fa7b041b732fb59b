// Start state of A-B deletion as the live-pause step reaches it, and of the
// DVD-VR authoring filter as the record flow manager reaches it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvdvr/CVRAuthoring.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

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
