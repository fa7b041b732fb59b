/*
 * Turns an error code into its printable name by walking a static table, and ends the process with
 * one line on standard error when a check fails. The lookup ends the same way for a code the table
 * lacks.
 */
#include "filestore/keyvalue_db/eberror.h"

#include <cstdio>
#include <unistd.h>

namespace {

struct EbErrorEntry {
    int code;
    const char* name;
};

// In code order; code 0 ends the table.
const EbErrorEntry kErrorNames[] = {
    {EBE_OPEN_FILE, "EBE_OPEN_FILE"},
    {EBE_OUT_OF_MEMORY, "EBE_OUT_OF_MEMORY"},
    {EBE_FAIL, "EBE_FAIL"},
    {EBE_DATA_DRIVER_NOT_FOUND, "EBE_DATA_DRIVER_NOT_FOUND"},
    {EBE_OUT_OF_FILE_SPACE, "EBE_OUT_OF_FILE_SPACE"},
    {EBE_FIELD_TYPE_MISMATCH, "EBE_FIELD_TYPE_MISMATCH"},
    {EBE_INVALID_FIELD, "EBE_INVALID_FIELD"},
    {EBE_INVALID_INDEX, "EBE_INVALID_INDEX"},
    {EBE_INVALID_RECORD, "EBE_INVALID_RECORD"},
    {EBE_ACCESS_VIOLATION, "EBE_ACCESS_VIOLATION"},
    {EBE_DATABASE_NOT_OPEN, "EBE_DATABASE_NOT_OPEN"},
    {EBE_DATABASE_FILE_NOT_LOCKED, "EBE_DATABASE_FILE_NOT_LOCKED"},
    {EBE_DATABASE_FILE_LOCK_USED_BY_OTHER_DB_OBJECT, "EBE_DATABASE_FILE_LOCK_USED_BY_OTHER_DB_OBJECT"},
    {EBE_DATABASE_FILE_LOCK_UNUSED_BY_DB_OBJECT, "EBE_DATABASE_FILE_LOCK_UNUSED_BY_DB_OBJECT"},
    {0, nullptr},
};

}  // namespace

const char* ebErrorName(int code)
{
    for (const EbErrorEntry* e = kErrorNames; e->code != 0; ++e)
        if (e->code == code)
            return e->name;
    // Code 0 lands here too, since it stops the walk before any comparison.
    EB_FATAL("src/eberror");
}

void ebFatal(const char* source, int line, const char* text)
{
    fflush(stdout);
    fprintf(stderr, "Assertion failed at %s:%d - %s\n", source, line, text);
    fflush(stderr);
    // _exit runs no atexit handlers or static destructors and flushes no stdio buffer, hence the
    // two fflush calls; a parent process sees status 255.
    _exit(-1);
}
