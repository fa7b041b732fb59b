// Shell command runner: the system's own system().
#include <cstdio>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/osal.h"

namespace {

void set_disposition(int sig, void (*handler)(int), struct sigaction* previous)
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(sig, &sa, previous);
}

}  // namespace

pid_t osal_Fork() { return fork(); }

int osal_System(const char* command)
{
    printf("In my system...\n");
    // The announcement comes before anything the command prints.
    fflush(stdout);
    if (command == nullptr)
        return 1;

    struct sigaction savedQuit, savedInt, savedChld;
    set_disposition(SIGQUIT, SIG_IGN, &savedQuit);
    set_disposition(SIGINT, SIG_IGN, &savedInt);
    // If the program ignored SIGCHLD, the kernel would reap the child by itself and waitpid would
    // fail with ECHILD instead of giving the status.
    set_disposition(SIGCHLD, SIG_DFL, &savedChld);

    pid_t pid = osal_Fork();
    if (pid < 0) {
        sigaction(SIGQUIT, &savedQuit, nullptr);
        sigaction(SIGINT, &savedInt, nullptr);
        sigaction(SIGCHLD, &savedChld, nullptr);
        return -1;
    }
    if (pid == 0) {
        // Ignored signals stay ignored across exec, so without these resets the command would
        // start out deaf to Ctrl-C.
        set_disposition(SIGQUIT, SIG_DFL, nullptr);
        set_disposition(SIGINT, SIG_DFL, nullptr);
        set_disposition(SIGCHLD, SIG_DFL, nullptr);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        // Reached when exec fails. _exit skips the atexit handlers and stdio buffers copied from
        // the parent; the caller gets raw status 0x7F00.
        _exit(127);
    }

    set_disposition(SIGQUIT, SIG_IGN, nullptr);
    set_disposition(SIGINT, SIG_IGN, nullptr);
    int status = 0;
    if (waitpid(pid, &status, 0) == -1)
        status = -1;  // not retried, also when interrupted

    sigaction(SIGQUIT, &savedQuit, nullptr);
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGCHLD, &savedChld, nullptr);
    return status;
}
