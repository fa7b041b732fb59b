// IF demodulator lock, AGC, AFC and signal tasks.
#include "tuning/ifd/ifd_tasks.h"

#include "tuning/ifd/ifd_debug.h"
#include "tuning/ifd/ifd_startup.h"

int drvif_ifd_tuner_ready()
{
    if (ifd_active_tuner() != nullptr)
        return 1;
    ifd_debug(IFD_DEBUG_OTHERS, "pTuner is NULL\n");
    return 0;
}
