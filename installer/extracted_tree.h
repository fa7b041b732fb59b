// What a nested archive's extraction made, judged after the fact: the
// folder tar filled is walked with lstat, and anything but regular files and
// folders in it (a link, a FIFO, a device, a socket) is refused before any of
// it is used. The installer's own reads of such files open them without
// following a link and without blocking on a FIFO.
#pragma once

#include <cstdio>

#include "platform/board_handle.h"

// Extracts the nested tar archive `archive` into the folder `dir` with the
// board's tar ("tar -xf", or "tar jxvf" with `bzip2`), judging it twice by
// tar's own reading: before extraction its listing ("tar -tf") must name no
// member that starts at the root or climbs with "..", after it the folder
// must hold only regular files and folders (check_extracted_tree). Both
// paths are paths of this process's file system and quoted for the shell.
// 0, or -1 with the reason printed.
int extract_nested_archive(const char* archive, const char* dir, bool bzip2);

// 0 when the folder `host_dir` (a path of this process's file system) and
// everything below it are regular files and folders; -1 otherwise, with
// "ERROR: refused archive member, %s!" naming the first other thing found
// (or the folder when it cannot be read).
int check_extracted_tree(const char* host_dir);

// 0 when `path` (of this process's file system, relative to its working
// folder or absolute) is a regular file, as a member extracted there must
// be; -1 with the refusal line otherwise.
int check_extracted_file(const char* path);

// Opens `path` for reading as a stream only when it is a regular file: a
// link is not followed (O_NOFOLLOW), a FIFO does not block the open
// (O_NONBLOCK, cleared once the file is known to be regular). Null with
// errno set otherwise (ELOOP for a link, EINVAL for a FIFO or device).
BoardFile open_regular_file(const char* path, const char* mode);
