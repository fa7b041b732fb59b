// Transfers on board descriptors that may be open with O_DIRECT, and the
// aligned memory that direct transfers take.
//
// A disk refuses (EINVAL) a direct transfer whose buffer address, file
// offset or length is not a multiple of its logical block size. The
// transfers here make such a refused transfer once more through the page
// cache, with O_DIRECT dropped for that one call and set again after it, so
// that a caller may pass any buffer, offset and length: aligned transfers go
// straight to the disk and cost nothing more, the others arrive all the same.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Alignment of the memory of direct_io_alloc: a page, which serves every
// disk's logical block size.
size_t direct_io_alignment();
// `size` bytes of heap memory at a page-aligned address (free them with
// direct_io_free); NULL when they cannot be had.
void* direct_io_alloc(size_t size);
void direct_io_free(void* p);

// board_read, board_write and board_sendfile, with a direct transfer the
// disk refuses made again without direct I/O (sendfile: on whichever of its
// descriptors is direct).
ssize_t direct_io_read(int fd, void* buf, size_t count);
ssize_t direct_io_write(int fd, const void* buf, size_t count);
ssize_t direct_io_sendfile(int out_fd, int in_fd, off_t* offset, size_t count);
// direct_io_read until `count` bytes arrived or the file ends: a short
// transfer is read again from where it ended. The bytes read (fewer than
// `count` only at the end of the file), or -1 with the errno of the read
// that failed; *arrived (when given) is the bytes read either way.
ssize_t direct_io_read_full(int fd, void* buf, size_t count, size_t* arrived = nullptr);
