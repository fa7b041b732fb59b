// Error reporting of ebase, the small key/value database: the EBE_* codes
// with their names, and the fatal report that ends the process on a state
// no database file can produce.
#pragma once

enum EbErrorCode {
    EBE_OPEN_FILE = 1,
    EBE_OUT_OF_MEMORY = 2,
    EBE_FAIL = 3,
    EBE_DATA_DRIVER_NOT_FOUND = 4,
    // there is no code 5
    EBE_OUT_OF_FILE_SPACE = 6,
    EBE_FIELD_TYPE_MISMATCH = 7,
    EBE_INVALID_FIELD = 8,
    EBE_INVALID_INDEX = 9,
    EBE_INVALID_RECORD = 10,
    EBE_ACCESS_VIOLATION = 11,
    EBE_DATABASE_NOT_OPEN = 12,
    EBE_DATABASE_FILE_NOT_LOCKED = 13,
    EBE_DATABASE_FILE_LOCK_USED_BY_OTHER_DB_OBJECT = 14,
    EBE_DATABASE_FILE_LOCK_UNUSED_BY_DB_OBJECT = 15,
};

// The name of an EBE_* code ("EBE_OUT_OF_FILE_SPACE"); a code that has none
// is fatal.
const char* ebErrorName(int code);

// Writes "Assertion failed at <source>:<line> - <text>" to standard error and
// ends the process with exit status -1.
[[noreturn]] void ebFatal(const char* source, int line, const char* text);

// The fatal report of one check: `source` names the module ("src/ebase",
// "src/ebarrays", "src/eberror": the names the report has always printed,
// whatever folder holds the files).
#define EB_FATAL(source) ebFatal((source), __LINE__, "run-time fatal error.")
