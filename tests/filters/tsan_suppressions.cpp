// ThreadSanitizer's suppressions for this suite. osal_MutexDestroy unlocks
// before it destroys, and the OSAL mutex is an error-checking one: unlocking
// it while nobody holds it is refused with EPERM, which ThreadSanitizer
// reports as a bad unlock.
extern "C" const char* __tsan_default_suppressions()
{
    return "mutex:osal_MutexDestroy\n";
}
