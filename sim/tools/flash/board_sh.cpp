// The board's /bin/sh while a power cut or kill is armed (run-board binds
// it in place of the shell): every "sh -c COMMAND" the installer runs is
// one command of the run. It is counted and logged (and ends the
// installer's process group when the kill is armed for it) before the real
// shell, kept at /sim/sh.real, runs it.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "sim/storage/power_cut.h"

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "-c") == 0)
        sim::PowerCut::command_starts();
    execv("/sim/sh.real", argv);
    perror("board sh: /sim/sh.real");
    return 127;
}
