// Entry of the installer program.
#include <cstdio>

#include "installer/installer_main.h"

int main(int argc, char** argv)
{
    // Line buffering makes each finished log line appear at once, even through a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("ZEPHA Tavira installer (src rev: %s)......%s %s\n", INSTALLER_REVISION, __DATE__, __TIME__);
    return run_installer(argc, argv);
}
