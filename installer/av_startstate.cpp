// Start state of the video firmware load and the progress screen: until
// they are built, no AV images are found, so the install runs without a
// screen.
#include "installer/av_images.h"
#include "installer/installer_globals.h"
#include "installer/progress_screen.h"

int extract_av_images(char* dir, size_t dir_size, const char*, const char*)
{
    if (dir != nullptr && dir_size > 0)
        dir[0] = '\0';
    return INSTALL_FAIL;
}

int start_ui(const char*)
{
    return 0;
}

void* progress_thread(void*)
{
    return nullptr;
}
