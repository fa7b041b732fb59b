// Replacing a file the user keeps, whole and never in place: the new content
// is written to a new file beside it ("<path>.tmp"), flushed to storage,
// renamed over the old one, and the folder is synced so that the new name
// lasts. A failure or a power cut at any step leaves the old file or the new
// one, never a mix or an empty file. All calls go through the board seam.
// A path that is a symbolic link (or a chain of them) replaces the file the
// link names, beside it; the link stays.
//
// One writer at a time per path: two saves of the same file at once share
// the temporary name.
#pragma once

#include <cstddef>

enum : int {
    FILE_REPLACE_DONE = 0,       // the new content is in place and lasts
    FILE_REPLACE_FAILED = -1,    // nothing changed: the old file (or none) as it was
    FILE_REPLACE_UNSYNCED = 1,   // renamed, but the folder could not be synced: the new file is in
                                 // place, and a power cut may still bring the old one back
};

// The file keeps the permission bits of the one it replaces; a new file is
// created as fopen would create it (0666 less the umask).
int file_replace(const char* path, const void* data, size_t size);

// Syncs the folder that holds `path`'s last component, so that a name made
// or removed there lasts: true when done.
bool file_sync_folder(const char* path);
