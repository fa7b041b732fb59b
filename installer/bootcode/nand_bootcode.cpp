/*
 * Writes the boot images to NAND: the chip and the sizes are checked, the parameter block is
 * built, the images are gathered in contiguous buffers and checked, and then up to four copies
 * each of hwsetting, boot code and data are written, read back and compared by checksum. One
 * writer object carries buffers, layout, checksums and the three copy positions through the steps;
 * the images and the block states are globals shared with the rest of the driver. The old
 * parameter block and the environment have to be read before the first copy is written, because
 * writing erases the blocks they may lie in. With a complete layout each round writes one copy of
 * each unfinished kind; otherwise one kind is finished before the next, which starts where it
 * ended.
 */
#include "installer/bootcode/nand_bootcode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "installer/bootcode/bootcode_crc.h"
#include "installer/bootcode/nand_boot_area.h"
#include "installer/bootcode/nand_chip_table.h"
#include "installer/bootcode/nand_profile.h"
#include "installer/bootcode/project_config.h"
#include "platform/io_reg.h"
#include "platform/pli.h"

BOOTCODE_IMAGES_RECORD BOOTCODE_IMAGES;

namespace {

constexpr uint32_t kMaxPageSize = 8192;  // largest page of the chip table
constexpr uint32_t kParamSize = sizeof(BOOT_PARAM_BLOCK);
constexpr uint32_t kContiguousMax = 0x0FFFFFFF;  // size bits of the allocator's size word
// An upper limit; bad blocks or a short region can end a kind's copies sooner.
constexpr int kCopies = 4;
constexpr uint32_t kCustomTextMax = 32;
constexpr uint32_t kParamDumpBytes = 128;

const char* const kLogoNames[BOOTCODE_LOGOS] = {"logo", "logo2", "logo3", "logo4",
                                                "logo5", "logo6", "logo7", "logo8"};

// Computed in 64 bits so that a size close to 4 GiB cannot wrap in the addition. round_up(5000,
// 2048) is 6144.
uint64_t round_up(uint64_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

// Has no destructor: the memory stays allocated until free_buffer is called.
struct dma_buffer {
    uint8_t* p = nullptr;
    uint32_t size = 0;
};

bool alloc_buffer(dma_buffer* b, uint64_t size)
{
    // Refused before the call, since a larger size would not fit the size bits of the allocator's
    // word.
    if (size == 0 || size > kContiguousMax)
        return false;
    b->p = static_cast<uint8_t*>(pli_allocContinuousMemory("bootcode", uint32_t(size), nullptr, nullptr));
    if (b->p == nullptr)
        return false;
    b->size = uint32_t(size);
    // What an image does not fill stays 0xFF, and do_write_n programs these bytes as the tail of
    // the last page.
    memset(b->p, 0xFF, b->size);
    return true;
}

void free_buffer(dma_buffer* b)
{
    // Accepts a buffer that was never allocated, so release works after alloc_buffers stopped
    // halfway.
    if (b->p != nullptr)
        pli_freeContinuousMemory("bootcode", b->p);
    b->p = nullptr;
}

void flush(const dma_buffer& b) { pli_flushMemory(b.p, b.size); }

// An emptied read-back buffer, its cache lines written back.
void clear_for_read(const dma_buffer& b, uint32_t length)
{
    // The buffer may still hold the previous copy, with the very bytes the checksum expects.
    // Without the reset, a read that delivers nothing could pass for a good copy.
    memset(b.p, 0xFF, std::min(length, b.size));
    flush(b);
}

uint32_t crc_of(const uint8_t* data, uint32_t length)
{
    uint32_t crc = 0;
    calc_checksum(data, length, &crc);
    return crc;
}

// k counts from 0 while the fields count from 1: k = 3 gives logo2_4[2], k = 4 gives logo5_8[0].
LOGO_DESCRIPTOR* logo_slot(BOOT_PARAM_BLOCK* block, int k)
{
    if (k == 0)
        return &block->logo1;
    if (k < 4)
        return &block->logo2_4[k - 1];
    return &block->logo5_8[k - 4];
}

// Where each image lies in the data image.
struct data_layout {
    uint32_t logo_offset[BOOTCODE_LOGOS];
    uint32_t rescue_offset;
    uint64_t size;
};

// The parameter block comes first, then the logos and the rescue without padding. An empty logo
// takes no room and shares its offset with the image behind it. The sum is kept in 64 bits so that
// check_sizes can see an oversized set, which write_bootcode refuses before it uses the 32-bit
// offsets.
data_layout layout_data_image()
{
    data_layout l{};
    uint64_t running = kParamSize;
    for (int k = 0; k < BOOTCODE_LOGOS; ++k) {
        l.logo_offset[k] = uint32_t(running);
        running += BOOTCODE_IMAGES.logo[k].size;
    }
    l.rescue_offset = uint32_t(running);
    l.size = running + BOOTCODE_IMAGES.rescue.size;
    return l;
}

struct copy_track {
    uint32_t next;  // block the next copy starts from
    uint8_t count;  // copies written
    // Set when no further copy is to be written, which can happen with fewer than kCopies.
    // write_bootcode_copies may clear it again for the data.
    bool done;
};

struct writer {
    BOOT_FLASH_DEVICE dev{};
    dma_buffer data, env, bootcode, hwsetting, readback;
    data_layout layout{};
    // Bytes of the data image in use, as opposed to data.size, the whole buffer.
    uint32_t data_size = 0;
    uint32_t hwsetting_crc = 0;
    uint32_t logo_crc[BOOTCODE_LOGOS] = {};  // of the logos as placed in the data image
    // Set when the scan did not find all three regions, so there are no fixed starting blocks to
    // rely on.
    bool incomplete = false;
    copy_track hw{}, boot{}, dat{};
};

// Has to run before the first path that ends in release, which calls through these pointers. The
// handle stays null until the chip is identified.
void bind_device(BOOT_FLASH_DEVICE* dev)
{
    dev->flash_type = BOOT_FLASH_NAND;
    dev->release = do_release_n;
    dev->finish = do_exit_n;
    dev->layout = do_init_n;
    dev->identify = do_identify_n;
    dev->read = do_read_n;
    dev->write = do_write_n;
    dev->find_blocks = do_find_blocks_n;
    dev->handle = nullptr;
}

// Copies never share a block: with 64 pages per block, last page 703 lies in block 10 and the next
// copy starts from 11, however little of block 10 is filled.
uint32_t next_block(int last_page) { return uint32_t(last_page) / nand_drv.pages_per_block + 1; }

int check_sizes(const data_layout& l)
{
    // The first 4 bytes are left out of the boot code's checksum, so a smaller image would make
    // size - 4 wrap around in later steps.
    if (BOOTCODE_IMAGES.bootcode.data == nullptr || BOOTCODE_IMAGES.bootcode.size < 4) {
        printf("[ERROR] no boot code image\n");
        return BOOTCODE_ERR_SRC_BOOTCODE;
    }
    if (BOOTCODE_IMAGES.hwsetting.size > HWSETTING_MAX_SIZE) {
        printf("[ERROR] hwsetting size 0x%x exceeds 0x%x\n", BOOTCODE_IMAGES.hwsetting.size, HWSETTING_MAX_SIZE);
        return BOOTCODE_ERR_TOO_LARGE;
    }
    if (l.size > DATA_IMAGE_MAX_SIZE) {
        printf("[ERROR] rescue+logo size 0x%llx exceeds 0x%x\n", static_cast<unsigned long long>(l.size),
               DATA_IMAGE_MAX_SIZE);
        return BOOTCODE_ERR_TOO_LARGE;
    }
    return 0;
}

int alloc_buffers(writer& w)
{
    // do_write_n takes whole pages from the buffer, so it must reach to the end of the last one.
    // The page size is not known before the chip is identified, hence the largest: 100000 bytes
    // become 106496.
    uint64_t bootcode = round_up(BOOTCODE_IMAGES.bootcode.size, kMaxPageSize);
    // One buffer serves the read-back of all three kinds, so it takes the largest of their sizes.
    uint64_t readback = std::max<uint64_t>({kMaxPageSize, bootcode, DATA_IMAGE_MAX_SIZE, HWSETTING_MAX_SIZE});
    // A failure leaves the earlier buffers allocated; write_bootcode gives them back through
    // release.
    if (!alloc_buffer(&w.data, DATA_IMAGE_MAX_SIZE) || !alloc_buffer(&w.env, NF_ENV_SIZE) ||
        !alloc_buffer(&w.bootcode, bootcode) || !alloc_buffer(&w.hwsetting, HWSETTING_MAX_SIZE) ||
        !alloc_buffer(&w.readback, readback)) {
        printf("pli_allocContinuousMemory failed\n");
        return BOOTCODE_ERR_NO_MEMORY;
    }
    return 0;
}

void release(writer& w)
{
    for (dma_buffer* b : {&w.data, &w.env, &w.bootcode, &w.hwsetting, &w.readback})
        free_buffer(b);
    w.dev.release();
}

void dump_param(const uint8_t* p)
{
    printf("[WARN] invalid original param:\n");
    for (uint32_t i = 0; i < kParamDumpBytes; ++i) {
        printf("%2x ", p[i]);
        if (i % 16 == 15)
            printf("\n");
    }
    printf("\n");
}

// These fields serve as the signature of a parameter block; build_boot_param_block sets them so
// that a block written now passes at the next install.
bool valid_param(const BOOT_PARAM_BLOCK& p) { return p.flash_type == BOOT_FLASH_NAND && p.zero4 == 0 && p.tag68 != 0; }

// Carries the MAC words, reserved area and custom text of the parameter
// block of the boot code on flash over into the new one.
void take_previous_param(writer& w, BOOT_PARAM_BLOCK* block)
{
    const nand_driver_state& d = nand_drv;
    // do_init_n leaves the first data block at this value when it finds none. The new parameter
    // block then keeps the MAC words and the text from the project configuration.
    if (d.data_first_blk == d.blk_state_len - 1) {
        printf("[WARN] cannot find block type 0x%x\n", NF_BLK_DATA);
        return;
    }
    // The last data block is searched too: with one data block alone an
    // exclusive bound reads nothing and the board's MAC and text are lost.
    for (uint32_t b = d.data_first_blk; b <= d.data_last_blk; ++b) {
        clear_for_read(w.readback, kParamSize);
        printf("get original param in block %x, size 0x%x\n", b, kParamSize);
        if (w.dev.read(w.dev.handle, w.readback.p, b, kParamSize) == -1) {
            printf("[WARN] read rescue+logo block (0x%x) failed\n", b);
            continue;
        }
        BOOT_PARAM_BLOCK old;
        memcpy(&old, w.readback.p, sizeof old);
        if (!valid_param(old)) {
            dump_param(w.readback.p);
            continue;
        }
        // The first valid block wins, and its values replace those that build_boot_param_block
        // took from the project configuration.
        block->mac_hi = old.mac_hi;
        block->mac_lo = old.mac_lo;
        memcpy(block->reserved, old.reserved, sizeof block->reserved);
        memcpy(block->custom_text, old.custom_text, sizeof block->custom_text);
        return;
    }
}

int fill_hwsetting(writer& w)
{
    const bootcode_image& img = BOOTCODE_IMAGES.hwsetting;
    if (img.size > 0)
        memcpy(w.hwsetting.p, img.data, img.size);
    flush(w.hwsetting);
    // Taken from the buffer because patch_hwsetting has changed the script by now. It covers the
    // image alone, not the 0xFF fill behind it, and the read-back is checked over the same length.
    w.hwsetting_crc = crc_of(w.hwsetting.p, img.size);
    return 0;
}

int fill_bootcode(writer& w)
{
    const bootcode_image& img = BOOTCODE_IMAGES.bootcode;
    memcpy(w.bootcode.p, img.data, img.size);
    flush(w.bootcode);
    // The checksum leaves out the first 4 bytes of the image; the check of the copy on flash has
    // to leave out the same ones.
    uint32_t crc = crc_of(w.bootcode.p + 4, img.size - 4);
    if (crc != img.checksum) {
        printf("[ERROR] src bootcode checksum: 0x%x, calculated checksum: 0x%x\n", img.checksum, crc);
        return BOOTCODE_ERR_SRC_BOOTCODE;
    }
    return 0;
}

int fill_data(writer& w, const BOOT_PARAM_BLOCK& block)
{
    memcpy(w.data.p, &block, sizeof block);
    for (int k = 0; k < BOOTCODE_LOGOS; ++k) {
        const bootcode_image& img = BOOTCODE_IMAGES.logo[k];
        if (img.size > 0)
            memcpy(w.data.p + w.layout.logo_offset[k], img.data, img.size);
    }
    const bootcode_image& rescue = BOOTCODE_IMAGES.rescue;
    if (rescue.size > 0)
        memcpy(w.data.p + w.layout.rescue_offset, rescue.data, rescue.size);
    flush(w.data);

    for (int k = 0; k < BOOTCODE_LOGOS; ++k) {
        const bootcode_image& img = BOOTCODE_IMAGES.logo[k];
        if (img.size == 0)
            continue;
        // Taken from the image's place in the data buffer, so it also covers the copying.
        // check_data_copy compares the flash with this value.
        w.logo_crc[k] = crc_of(w.data.p + w.layout.logo_offset[k], img.size);
        if (w.logo_crc[k] != img.checksum) {
            printf("[ERROR] src %s checksum: 0x%x, calculated checksum: 0x%x\n", kLogoNames[k], img.checksum,
                   w.logo_crc[k]);
            // The code tells which logo failed: k = 0 gives one below BOOTCODE_ERR_SRC_BOOTCODE, k
            // = 1 two below, and the rescue comes after the last logo.
            return BOOTCODE_ERR_SRC_BOOTCODE - 1 - k;
        }
    }
    // An empty rescue is checked as well, so its checksum must equal what crc_of gives for no
    // bytes.
    uint32_t crc = crc_of(w.data.p + w.layout.rescue_offset, rescue.size);
    if (crc != rescue.checksum) {
        printf("[ERROR] src rescue checksum: 0x%x, calculated checksum: 0x%x\n", rescue.checksum, crc);
        return BOOTCODE_ERR_SRC_BOOTCODE - 1 - BOOTCODE_LOGOS;
    }
    return 0;
}

// Rounds up as do_find_blocks_n does, so that predictions made with it match the run the write
// will look for. The chip must be identified, as the block size comes from its descriptor.
uint32_t blocks_for(const writer& w, uint64_t size)
{
    const uint32_t bs = w.dev.handle->block_size;
    return uint32_t(round_up(size, bs) / bs);
}

// The last block a copy of `n` blocks from `start` would take or erase, as
// do_find_blocks_n goes over the block states as they stand: a bad block
// starts the run again behind it, any other block is taken. false when the
// boot area holds no such run.
bool run_end(uint32_t start, uint32_t n, uint32_t* end)
{
    *end = start;
    // Nothing is erased here; this is a forecast. With n = 3 from block 20 and block 21 bad, the
    // count begins again at 22 and the end is 24.
    for (uint32_t b = start, left = n; left > 0; ++b) {
        uint8_t type = NF_BLK_BAD;
        if (b >= nand_drv.blk_state_len || blk_state_get(b, &type) != 0)
            return false;
        if (type == NF_BLK_BAD) {
            left = n;
            continue;
        }
        --left;
        *end = b;
    }
    return true;
}

// The block the hwsetting copies end before: the boot-code region's start
// when there is one.
uint32_t hwsetting_bound()
{
    const nand_driver_state& d = nand_drv;
    return boot_region_found(d.bootcode_first_blk, d.bootcode_last_blk) ? d.bootcode_first_blk : d.blk_state_len;
}

// Whether a hwsetting copy from the next block ends before `bound`.
bool hwsetting_room(const writer& w, uint32_t bound)
{
    uint32_t end = 0;
    // The end is the last block taken and the bound is the first one not allowed, hence the strict
    // comparison.
    return run_end(w.hw.next, blocks_for(w, BOOTCODE_IMAGES.hwsetting.size), &end) && end < bound;
}

// No room for another hwsetting copy in its region: the copies written so
// far are the image's; without any the boot area has no hwsetting.
int hwsetting_full(writer& w, uint32_t bound)
{
    copy_track& t = w.hw;
    if (t.count == 0) {
        printf("write hwsetting error (%d:0x%x)!!\n", t.count, t.next);
        return BOOTCODE_ERR_HWSETTING;
    }
    printf("%dth hwsetting full(%x, %x)\n", t.count, t.next, bound);
    t.done = true;
    // Without a complete layout the boot code has no start of its own and follows the last
    // hwsetting copy.
    if (w.incomplete)
        w.boot.next = t.next;
    return 0;
}

// One hwsetting copy (or, with an incomplete layout, all of them). A copy
// never reaches the boot-code region: bad blocks in the hwsetting region
// end its copies early.
int write_hwsetting_copies(writer& w)
{
    const uint32_t size = BOOTCODE_IMAGES.hwsetting.size;
    const uint32_t bound = hwsetting_bound();
    copy_track& t = w.hw;
    for (;;) {
        // Asked before writing, because the write erases whatever good blocks lie in its way.
        if (!hwsetting_room(w, bound))
            return hwsetting_full(w, bound);
        // Erase and program failures on the way move the run: it still
        // stops at the bound.
        nand_drv.run_limit_blk = bound;
        int last = w.dev.write(w.dev.handle, w.hwsetting.p, &t.next, size, NF_BLK_HWSETTING);
        // Cleared at once: the boot-code and data writes use the same search and would otherwise
        // be held below this bound too.
        nand_drv.run_limit_blk = 0;
        // The failed write may have marked blocks bad on the way. Asking again separates a region
        // that ran out of good blocks, which just ends the copies, from a real write error.
        if (last == -1 && !hwsetting_room(w, bound))
            return hwsetting_full(w, bound);
        if (last == -1) {
            printf("write hwsetting error (%d:0x%x)!!\n", t.count, t.next);
            return BOOTCODE_ERR_HWSETTING;
        }
        clear_for_read(w.readback, size);
        // The write has moved t.next to the first block of the run it found, so the copy is read
        // from there even if bad blocks were skipped.
        if (w.dev.read(w.dev.handle, w.readback.p, t.next, size) == -1) {
            printf("read hwsetting from flash failed (%d:0x%x)\n", t.count, t.next);
            return BOOTCODE_ERR_HWSETTING;
        }
        if (crc_of(w.readback.p, size) != w.hwsetting_crc) {
            printf("hwsetting checksum not match!(cur_hwsetting_blk:0x%x)\n", t.next);
            return BOOTCODE_ERR_HWSETTING_CRC;
        }
        t.next = next_block(last);
        t.count += 1;
        // Also ends when the next copy would start in or behind the boot-code region.
        if (t.count >= kCopies || t.next >= nand_drv.bootcode_first_blk) {
            t.done = true;
            if (w.incomplete)
                w.boot.next = t.next;
            return 0;
        }
        // With a complete layout a single copy is written per round; the next one follows after
        // the boot code and the data had their turn.
        if (!w.incomplete)
            return 0;
    }
}

// Whether the data copies, started again at the first data block, would
// take a block of [first, last]: the run search of do_find_blocks_n over the
// block states as they stand (every block but a bad one in a run's way is
// erased and taken), copy after copy, up to the copies' limit.
bool data_restart_reaches(const writer& w, uint32_t first, uint32_t last)
{
    const nand_driver_state& d = nand_drv;
    const uint32_t n = blocks_for(w, w.data_size);
    // Must stay the same limit as in write_data_copies, or the forecast would cover other copies
    // than those really written.
    const uint32_t limit = d.data_first_blk + kCopies * n;
    uint32_t next = d.data_first_blk;
    // With n = 2 and data from block 100, the copies take 100 and 101, then 102 and 103, and so
    // on. A boot code copy in blocks 103 and 104 is reached by the second one.
    for (int copies = 0; copies < kCopies && next <= limit; ++copies) {
        uint32_t end = 0;
        if (!run_end(next, n, &end))
            return false;  // no room: the copy itself fails there
        // The copy's blocks in the way are the good ones from next to end,
        // and the boot code copy's blocks are all good.
        if (next <= last && end >= first)
            return true;
        next = end + 1;
    }
    return false;
}

int write_bootcode_copies(writer& w)
{
    const nand_driver_state& d = nand_drv;
    const bootcode_image& img = BOOTCODE_IMAGES.bootcode;
    const uint32_t n = blocks_for(w, img.size);
    copy_track& t = w.boot;
    for (;;) {
        int last = w.dev.write(w.dev.handle, w.bootcode.p, &t.next, img.size, NF_BLK_BOOTCODE);
        if (last == -1) {
            printf("write bootcode error (%d:0x%x)!!\n", t.count, t.next);
            return BOOTCODE_ERR_BOOTCODE;
        }
        // t.next moves behind the copy below, while the overlap test still needs the block it
        // started in.
        const uint32_t copy_start = t.next;
        clear_for_read(w.readback, img.size);
        if (w.dev.read(w.dev.handle, w.readback.p, t.next, img.size) == -1) {
            printf("read bootcode from flash failed (%d:0x%x)\n", t.count, t.next);
            return BOOTCODE_ERR_BOOTCODE;
        }
        // Leaves out the same first 4 bytes as fill_bootcode.
        if (crc_of(w.readback.p + 4, img.size - 4) != img.checksum) {
            printf("bootcode checksum not match!(cur_bootcode_blk:0x%x)\n", t.next);
            return BOOTCODE_ERR_BOOTCODE_CRC;
        }
        t.next = next_block(last);
        t.count += 1;
        if (t.next > d.data_first_blk) {
            // The copy ran into the data region: the data copies start over
            // from the first data block, or behind this copy when starting
            // there would write them over it.
            printf("%dth bootcode overlap(%x, %x)\n", t.count, t.next, d.bootcode_last_blk);
            t.done = true;
            bool over = data_restart_reaches(w, copy_start, t.next - 1);
            // The count returns to 0 and done to false even if data copies were written in earlier
            // rounds, since this copy may have erased some of them.
            w.dat = copy_track{over ? t.next : d.data_first_blk, 0, false};
            return 0;
        }
        // Another copy must end before the data region: with n = 4 and data from block 60, a start
        // at 56 still fits and one at 57 does not. This is asked after a copy, so the first one is
        // written in any case.
        if (t.count >= kCopies || t.next + n > d.data_first_blk) {
            t.done = true;
            // In an incomplete layout the data follow directly behind the boot code.
            if (w.incomplete)
                w.dat.next = t.next;
            return 0;
        }
        if (!w.incomplete)
            return 0;
    }
}

// Checks the logos and the rescue in a read-back data image.
int check_data_copy(const writer& w, uint32_t block)
{
    for (int k = 0; k < BOOTCODE_LOGOS; ++k) {
        const bootcode_image& img = BOOTCODE_IMAGES.logo[k];
        // An empty logo is passed over, as fill_data computed no checksum for it.
        if (img.size > 0 && crc_of(w.readback.p + w.layout.logo_offset[k], img.size) != w.logo_crc[k]) {
            if (k == 0)
                printf("%s checksum not match!(cur_data_blk:0x%x)\n", kLogoNames[k], block);
            else
                printf("%s checksum not match!\n", kLogoNames[k]);
            return BOOTCODE_ERR_DATA_CRC;
        }
    }
    const bootcode_image& rescue = BOOTCODE_IMAGES.rescue;
    if (crc_of(w.readback.p + w.layout.rescue_offset, rescue.size) != rescue.checksum) {
        printf("rescue checksum not match!(cur_data_blk:0x%x)\n", block);
        return BOOTCODE_ERR_DATA_CRC;
    }
    return 0;
}

int write_data_copies(writer& w)
{
    // With n = 2 and data from block 100 the limit is 108. Four copies without bad blocks end with
    // t.next at exactly 108; skipped blocks push it higher and end the copies early.
    const uint32_t limit = nand_drv.data_first_blk + kCopies * blocks_for(w, w.data_size);
    copy_track& t = w.dat;
    for (;;) {
        int last = w.dev.write(w.dev.handle, w.data.p, &t.next, w.data_size, NF_BLK_DATA);
        if (last == -1) {
            printf("write rescue+logo error (%d:0x%x)!!\n", t.count, t.next);
            return BOOTCODE_ERR_DATA;
        }
        clear_for_read(w.readback, w.data_size);
        if (w.dev.read(w.dev.handle, w.readback.p, t.next, w.data_size) == -1) {
            printf("read rescue+logo from flash failed (%d:0x%x)\n", t.count, t.next);
            return BOOTCODE_ERR_DATA;
        }
        int r = check_data_copy(w, t.next);
        // A copy that reads back wrong ends the whole run with an error; it is not written again
        // elsewhere.
        if (r != 0)
            return r;
        t.next = next_block(last);
        t.count += 1;
        // Tested after the copy is written and checked, so the one that passes the limit still
        // counts.
        if (t.next > limit) {
            printf("%dth rescue+logo full(%x, %x)\n", t.count, t.next, limit);
            t.done = true;
            return 0;
        }
        if (t.count >= kCopies) {
            t.done = true;
            return 0;
        }
        if (!w.incomplete)
            return 0;
    }
}

int write_copies(writer& w)
{
    const nand_driver_state& d = nand_drv;
    // Block 3 is the first behind the profile and reserved blocks. The scan's value is of no use
    // here, as it is the end of the boot area when no hwsetting was found.
    w.hw = copy_track{w.incomplete ? 3u : d.hwsetting_first_blk, 0, false};
    w.boot = copy_track{d.bootcode_first_blk, 0, false};
    w.dat = copy_track{d.data_first_blk, 0, false};
    // Asks for all three in each round because the boot code step can reopen data copies that were
    // already done. It stands before the data step, which then begins from the new position in the
    // same round.
    while (!(w.hw.done && w.boot.done && w.dat.done)) {
        int r = 0;
        if (!w.hw.done && (r = write_hwsetting_copies(w)) != 0)
            return r;
        if (!w.boot.done && (r = write_bootcode_copies(w)) != 0)
            return r;
        if (!w.dat.done && (r = write_data_copies(w)) != 0)
            return r;
    }
    return 0;
}

int finish(writer& w, bool env_read)
{
    bool env_failed = false;
    // Without an environment read at the start there is nothing to put back, and that is not an
    // error.
    if (env_read) {
        flush(w.env);
        if (save_env_n(w.dev.handle, w.env.p) != 0) {
            printf("save env failed\n");
            env_failed = true;
        }
    }
    // Runs even if the environment could not be saved, and its own error is reported ahead of that
    // one.
    int r = w.dev.finish(w.dev.handle);
    if (r != 0) {
        printf("do_exit_n failed: %d\n", r);
        return BOOTCODE_ERR_FINISH;
    }
    if (env_failed)
        return BOOTCODE_ERR_ENV;
    printf("Finish\n");
    return 0;
}

int program(writer& w, BOOT_PARAM_BLOCK* block)
{
    int r = alloc_buffers(w);
    if (r != 0)
        return r;
    printf("Begin:\n");
    // Has to come before anything that needs the block size or the block states, do_init_n
    // included.
    if (w.dev.identify(&w.dev.handle) < 0 || w.dev.handle == nullptr) {
        printf("error identify flash type!!\n");
        return BOOTCODE_ERR_FLASH;
    }
    if (do_init_n(w.dev.handle) != 0) {
        printf("do_init_n falied\n");
        return BOOTCODE_ERR_FLASH;
    }
    w.incomplete = !boot_layout_complete();
    // Must come before fill_data, which copies the parameter block into the data image, and before
    // the writes, which erase the old one.
    take_previous_param(w, block);
    // Writes back the 0xFF fill before the read, so that cache lines still pending cannot land on
    // the data read in.
    flush(w.env);
    bool env_read = read_env_n(w.dev.handle, w.env.p) == 0;

    // All source images are checked before write_copies erases anything, so a damaged one leaves
    // the existing copies in place.
    if ((r = fill_hwsetting(w)) != 0 || (r = fill_bootcode(w)) != 0 || (r = fill_data(w, *block)) != 0)
        return r;
    if ((r = write_copies(w)) != 0)
        return r;
    return finish(w, env_read);
}

}  // namespace

int patch_hwsetting(uint8_t* hwsetting, uint32_t size, uint32_t bootcode_size)
{
    const uint32_t words = size / 4;
    uint32_t i = 0;
    while (i < words) {
        uint32_t addr;
        // Copied by bytes, so the script needs no particular alignment.
        memcpy(&addr, hwsetting + 4 * i, 4);
        // Low address bits 1 or 2 mean an entry of three words, 0 or 3 one of two: 0x1001 steps by
        // 3, 0x1000 and 0x1003 by 2. A wrong step would take a value for an address.
        uint32_t step = (addr & 3) == 1 || (addr & 3) == 2 ? 3 : 2;
        // The value word must lie inside the script too.
        if (addr == HWSETTING_BOOTCODE_SIZE_REG && i + 1 < words) {
            memcpy(hwsetting + 4 * (i + 1), &bootcode_size, 4);
            return 0;
        }
        i += step;
    }
    printf("no room for bootcode size in HW setting\n");
    return -1;
}

void build_boot_param_block(BOOT_PARAM_BLOCK* block, uint64_t* image_size)
{
    const PROJECT_CONFIG_RECORD& cfg = PROJECT_CONFIG;
    // Fields not set below stay zero, among them zero4, which valid_param checks.
    memset(block, 0, sizeof *block);
    block->flash_type = BOOT_FLASH_NAND;
    block->mac_hi = cfg.mac_hi;
    block->mac_lo = cfg.mac_lo;
    block->tag68 = 0xA0010000;
    block->tag168 = 0xA0020004;
    block->bootcode_size = BOOTCODE_IMAGES.bootcode.size;

    data_layout l = layout_data_image();
    for (int k = 0; k < BOOTCODE_LOGOS; ++k) {
        const LOGO_CONFIG* c = project_config_logo(k + 1);
        // The descriptor of such a logo stays all zero. The offsets of the others do not change,
        // since the layout goes by image sizes alone.
        if (c == nullptr || c->source_flash != 1)
            continue;
        const bootcode_image& img = BOOTCODE_IMAGES.logo[k];
        LOGO_DESCRIPTOR* d = logo_slot(block, k);
        // An empty logo gets address 0, because its offset is really that of the next image.
        d->address = img.size > 0 ? DATA_IMAGE_BASE + l.logo_offset[k] : 0;
        d->size = img.size;
        d->type = c->type;
        d->offset = uint32_t(c->offset);
        d->reg5370 = c->reg5370;
        d->reg5374 = c->reg5374;
        d->reg5378 = c->reg5378;
        d->reg537c = c->reg537c;
    }
    const uint32_t rescue = BOOTCODE_IMAGES.rescue.size;
    block->rescue_size = rescue;
    // The address is also set for an empty rescue when it is to come from USB and the board has
    // the driver; the length is then 0.
    if (rescue > 0 || (cfg.rescue_source_usb == 1 && cfg.board_usb_driver_enabled == 1)) {
        block->rescue_address = DATA_IMAGE_BASE + l.rescue_offset;
        block->rescue_length = rescue;
    }
    // strncpy fills a shorter text up with zeros and stops at kCustomTextMax characters. A valid
    // parameter block on flash replaces the text later.
    if (cfg.custom_value_present == 1 && cfg.custom_value != nullptr)
        strncpy(block->custom_text, cfg.custom_value, kCustomTextMax);
    *image_size = l.size;
}

int write_bootcode()
{
    // Tested before anything is bound or allocated, so this path can return without release.
    if ((IoReg_Read32(CHIP_ID_REG) & 0xFFFF) != CHIP_ID) {
        printf("wrong chip!\n");
        return BOOTCODE_ERR_WRONG_CHIP;
    }
    writer w;
    printf("flash type: %s\n", "nand");
    bind_device(&w.dev);

    w.layout = layout_data_image();
    int r = check_sizes(w.layout);
    if (r == 0) {
        bootcode_image& hw = BOOTCODE_IMAGES.hwsetting;
        // Changes the image itself and has to happen before fill_hwsetting copies it and takes its
        // checksum. The size entered leaves out the same 4 bytes as the boot code's checksum.
        if (hw.data != nullptr)
            patch_hwsetting(hw.data, hw.size, BOOTCODE_IMAGES.bootcode.size - 4);
        else
            printf("no room for bootcode size in HW setting\n");
        BOOT_PARAM_BLOCK block;
        uint64_t size = 0;
        build_boot_param_block(&block, &size);
        // Fits in 32 bits, as check_sizes has refused anything above DATA_IMAGE_MAX_SIZE.
        w.data_size = uint32_t(size);
        r = program(w, &block);
    }
    // Reached after success and failure alike; buffers not allocated are passed over.
    release(w);
    return r;
}
