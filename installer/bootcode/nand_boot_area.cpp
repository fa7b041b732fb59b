/*
 * Keeps one state byte per NAND block and derives the rest from it: a scan reads the type tag in a
 * block's spare word, the boot regions and the environment range come from those bytes, and the
 * run search takes, erases or skips blocks for a write. The functions share the global driver
 * state with its single temp page and spare buffer, so a page read or a spare fill overwrites what
 * an earlier step left there. The layout fields mean something once do_init_n has scanned and
 * classified the boot area. A write that fails midway updates the block states first and then
 * searches for a new run, so the table steers the retry.
 */
#include "installer/bootcode/nand_boot_area.h"

#include <cstdio>
#include <cstring>

#include "installer/image_writer.h"
#include "platform/pli.h"

// Zero at start-up, so pages go unverified until a caller sets it.
uint8_t write_verify;

nand_driver_state nand_drv;
// The controller state is the base of the same object, so code that knows just nand_ctrl_state
// works on the same buffers and counts.
nand_ctrl_state& nand_ctrl = nand_drv;

namespace {

constexpr uint32_t NF_FIRST_LAYOUT_BLOCK = 3;  // blocks 0-2: profile and reserved
// Counted over a whole do_write_n call, not per page: four mismatches restart the copy, the fifth
// ends the write.
constexpr uint32_t NF_VERIFY_RETRIES = 4;

nand_driver_state& d = nand_drv;

void flush_spare() { pli_flushMemory(d.ptr_spare_buf, d.spare_buf_size); }

void flush_temp_page(const nand_chip_desc* desc) { pli_flushMemory(d.ptr_temp_page, desc->page_size); }

uint8_t type_of(uint32_t block)
{
    // Preset to bad because blk_state_get leaves the value alone for a block it does not cover. A
    // block outside the table is then refused instead of being taken as usable.
    uint8_t t = NF_BLK_BAD;
    blk_state_get(block, &t);
    return t;
}

// What a scan of the flash takes `block` for: the type in its first page's
// spare word, where the boot code and the next install look (bad when the
// page does not read).
uint8_t type_on_flash(const nand_chip_desc* desc, uint32_t block)
{
    // The scan skips the table entry when the tag reads as unclassified, so the entry has to say
    // bad beforehand for such a block to count as bad.
    blk_state_set(block, NF_BLK_BAD);
    scan_blocks_n(desc, block, 1, 0);
    return type_of(block);
}

// A block given up whose bad mark did not program: every page is programmed
// to 0 (data and spare), so that no tag of a copy, old or begun, is left in
// it. true when its first page now says bad; false when the block still
// shows a type, and so a copy the boot code could take.
bool clear_block_tags(const nand_chip_desc* desc, uint32_t block)
{
    memset(d.ptr_temp_page, 0x00, desc->page_size);
    flush_temp_page(desc);
    // The results of the page programs are not looked at; the scan that follows decides by what
    // the first page really shows.
    for (uint32_t p = 0; p < d.pages_per_block; ++p) {
        nf_fill_spare(desc, 0x00000000, 0);
        flush_spare();
        nf_write_page(desc, block * d.pages_per_block + p, d.ptr_temp_page);
    }
    bool cleared = type_on_flash(desc, block) == NF_BLK_BAD;
    // The scan may have put a type back into the table. The block is given up in either case, so
    // its entry ends as bad whatever is returned.
    blk_state_set(block, NF_BLK_BAD);
    if (!cleared)
        printf("block 0x%x neither erases nor takes its bad mark\n", block);
    return cleared;
}

// A block that failed: its spare word and the table say bad from now on.
// false when the flash cannot be made to say so (clear_block_tags).
bool write_bad_mark(const nand_chip_desc* desc, uint32_t block)
{
    nf_fill_spare(desc, 0x00000000, 0);
    flush_spare();
    int r = nf_write_page(desc, block * d.pages_per_block, d.ptr_temp_page);
    blk_state_set(block, NF_BLK_BAD);
    // The costly wipe of all pages runs just when the mark itself did not program.
    return r == 0 || clear_block_tags(desc, block);
}

// A page that did not program: the block is erased and marked bad; the
// pages written before it hold the start of the copy, so a block that keeps
// them without its mark fails as in write_bad_mark.
bool mark_program_failure(const nand_chip_desc* desc, uint32_t block)
{
    bool erased = nf_erase_block(desc, block) == 0;
    nf_fill_spare(desc, 0x00000000, 0);
    flush_spare();
    blk_state_set(block, NF_BLK_BAD);
    // The temp page may still hold a page that verify_page read back. With the erased pattern in
    // it, the spare word alone carries information.
    memset(d.ptr_temp_page, 0xFF, desc->page_size);
    flush_temp_page(desc);
    flush_spare();
    int r = nf_write_page(desc, block * d.pages_per_block, d.ptr_temp_page);
    // One of the three is enough: the mark is in, the erase removed the pages of the begun copy,
    // or the wipe left no tag. The wipe is tried when both mark and erase failed.
    return r == 0 || erased || clear_block_tags(desc, block);
}

// Reads the page back into ptr_temp_page; true when data and spare word match.
bool verify_page(const nand_chip_desc* desc, uint32_t page, const uint8_t* src, uint32_t word, uint32_t* read_word)
{
    // The spare buffer still holds the word just written, so without this reset a read that
    // delivers nothing could compare equal. The result of nf_read_page is not used; the comparison
    // decides.
    memset(d.ptr_temp_page, 0xFF, desc->page_size);
    memset(d.ptr_spare_buf, 0xFF, d.spare_buf_size);
    flush_temp_page(desc);
    flush_spare();
    nf_read_page(desc, page, d.ptr_temp_page);
    nf_read_spare_word(4, read_word, 0);
    return *read_word == word && memcmp(d.ptr_temp_page, src, desc->page_size) == 0;
}

// Blocks have to come in ascending order, since the last one is simply overwritten without a
// comparison.
void note_range(uint32_t b, int32_t* first, int32_t* last)
{
    if (*first < 0)
        *first = int32_t(b);
    *last = int32_t(b);
}

// -1 counts as the largest for the smaller, as the smallest for the larger.
int32_t smaller(int32_t a, int32_t b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return a < b ? a : b;
}

// Needs no special case, as -1 is below any block number: larger(-1, 7) is 7, and larger(-1, -1)
// stays -1 for "none".
int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

// The range spans environment and free blocks together: environment blocks 40 and 41 with free
// blocks 38 and 60 give 38 to 60. Blocks of other types may lie in between, so whoever walks the
// range has to check the type of a block before using it.
void find_env_range()
{
    d.env_version_no = 0;
    d.env_first_block = d.env_last_block = d.env_start_page = -1;
    int32_t env_first = -1, env_last = -1, free_first = -1, free_last = -1;
    for (uint32_t b = NF_FIRST_LAYOUT_BLOCK; b < d.blk_state_len; ++b) {
        uint8_t t = d.blk_state[b];
        if (t == NF_BLK_ENV)
            note_range(b, &env_first, &env_last);
        else if (t == NF_BLK_FREE)
            note_range(b, &free_first, &free_last);
    }
    d.env_first_block = smaller(env_first, free_first);
    d.env_last_block = larger(env_last, free_last);
    if (d.env_first_block < 0)
        printf("no space for env\n");
}

void classify_layout(const nand_chip_desc* desc)
{
    struct Region {
        uint8_t type;
        uint32_t* first;
        uint32_t* last;
    } regions[] = {
        {NF_BLK_HWSETTING, &d.hwsetting_first_blk, &d.hwsetting_last_blk},
        {NF_BLK_BOOTCODE, &d.bootcode_first_blk, &d.bootcode_last_blk},
        {NF_BLK_DATA, &d.data_first_blk, &d.data_last_blk},
    };
    // The ends start out crossed, so the first block found replaces both through the plain
    // comparisons below. A region without blocks keeps first above last as long as the boot area
    // has more than four blocks.
    for (Region& r : regions) {
        *r.first = d.blk_state_len - 1;
        *r.last = NF_FIRST_LAYOUT_BLOCK;
    }
    printf("blk_state_len =0x%x \n", d.blk_state_len);

    for (uint32_t b = NF_FIRST_LAYOUT_BLOCK; b < d.blk_state_len; ++b) {
        uint8_t t = d.blk_state[b];
        bool image = false;
        for (Region& r : regions) {
            if (t != r.type)
                continue;
            image = true;
            if (b < *r.first)
                *r.first = b;
            if (b > *r.last)
                *r.last = b;
        }
        if (image || t == NF_BLK_PROFILE || t == NF_BLK_FREE || t == NF_BLK_RESERVED || t == NF_BLK_ENV)
            continue;
        // Bad, unclassified or unknown: try to win the block back.
        if (nf_erase_block(desc, b) != 0) {
            d.blk_state[b] = NF_BLK_BAD;
            continue;
        }
        // An erase that reports success is not enough: the block becomes free when its first page
        // also reads with result 1, the same result the scan takes for free.
        int r = nf_read_page(desc, b * d.pages_per_block, d.ptr_temp_page);
        d.blk_state[b] = r == 1 ? NF_BLK_FREE : NF_BLK_BAD;
    }
}


// Erases an environment block for reuse; false (and marked bad) when it fails.
bool reclaim_env_block(const nand_chip_desc* desc, uint32_t b)
{
    // On success the table still says environment; save_env_n sets the entry once the new copy is
    // written.
    if (nf_erase_block(desc, b) == 0)
        return true;
    blk_state_set(b, NF_BLK_BAD);
    return false;
}

// A block that can take a copy: a free one, or an environment block erased.
bool slot_block(const nand_chip_desc* desc, uint32_t b)
{
    uint8_t t = type_of(b);
    if (t == NF_BLK_FREE)
        return true;
    // The question itself erases an environment block, so ask it just for a block that is to be
    // used at once. Old environment copies in it are gone afterwards.
    return t == NF_BLK_ENV && reclaim_env_block(desc, b);
}

}  // namespace

bool boot_region_found(uint32_t first, uint32_t last) { return first <= last; }

bool boot_layout_complete()
{
    return boot_region_found(d.hwsetting_first_blk, d.hwsetting_last_blk) &&
           boot_region_found(d.bootcode_first_blk, d.bootcode_last_blk) &&
           boot_region_found(d.data_first_blk, d.data_last_blk);
}

// Two limits apply: a block beyond the boot area gives -1, while one inside it but beyond the end
// of the device is ignored with 0, which keeps the write inside the table.
int blk_state_set(uint32_t block, uint8_t value)
{
    if (d.blk_state == nullptr || block >= d.blk_state_len)
        return -1;
    if (block < d.total_blocks)
        d.blk_state[block] = value;
    return 0;
}

// Leaves *value untouched when it returns -1, and also when it returns 0 for a block beyond the
// device. Callers therefore preset the value they want in those cases.
int blk_state_get(uint32_t block, uint8_t* value)
{
    if (d.blk_state == nullptr || block >= d.blk_state_len)
        return -1;
    if (block < d.total_blocks)
        *value = d.blk_state[block];
    return 0;
}

int scan_blocks_n(const nand_chip_desc* desc, uint32_t first, uint32_t count, uint32_t page)
{
    if (desc == nullptr || first >= d.total_blocks || page >= d.pages_per_block)
        return -1;
    // The end is exclusive and clipped to the device: with 1024 blocks, first 1000 and count 100
    // end at 1024. The test of count alone stands before the sum so that a huge count cannot wrap
    // it.
    uint32_t end;
    if (count == 0)
        end = d.blk_state_len;
    else if (count >= d.total_blocks || first + count >= d.total_blocks)
        end = d.total_blocks;
    else
        end = first + count;

    // Spare words come through the controller window during the scan.
    bool saved = nf_spare_dma_on() != 0;
    uint32_t spare_dma = 0;
    if (saved)
        spare_dma = nf_spare_dma_pause();
    // The second bound matters for count 0, where the boot-area length could exceed the number of
    // blocks of the device.
    for (uint32_t b = first; b < end && b < d.total_blocks; ++b) {
        int r = nf_scan_read_page(desc, b * d.pages_per_block + page);
        if (r == 0) {
            uint32_t w = 0;
            nf_read_spare_word(4, &w, 0);
            // An unclassified tag leaves the earlier entry standing. After the preset in do_init_n
            // that entry is unclassified too, and classify_layout then tries to win the block
            // back.
            if ((w & 0xFF) != NF_BLK_UNCLASSIFIED)
                d.blk_state[b] = uint8_t(w & 0xFF);
        } else if (r == 1) {
            d.blk_state[b] = NF_BLK_FREE;
        } else {
            d.blk_state[b] = NF_BLK_BAD;
        }
    }
    if (saved)
        nf_spare_dma_resume(spare_dma);
    return 0;
}

int do_init_n(const nand_chip_desc* desc)
{
    if (desc == nullptr || d.blk_state == nullptr)
        return -1;
    // The order counts: the scan fills in the preset table, classify_layout turns recovered blocks
    // into free ones, and find_env_range, which counts free blocks, has to see that result.
    memset(d.blk_state, NF_BLK_UNCLASSIFIED, d.total_blocks);
    scan_blocks_n(desc, 0, d.blk_state_len, 0);
    classify_layout(desc);
    // Missing regions are an error just for a board that does not boot from SPI. On an SPI board
    // the call succeeds, and the caller has to ask boot_layout_complete itself.
    if (!check_boot_flash_spi() && !boot_layout_complete()) {
        printf("hwsetting: %x, %x\nbootcode: %x, %x\n data: %x, %x\n", d.hwsetting_first_blk, d.hwsetting_last_blk,
               d.bootcode_first_blk, d.bootcode_last_blk, d.data_first_blk, d.data_last_blk);
        return -1;
    }
    find_env_range();
    return 0;
}

int do_read_n(const nand_chip_desc* desc, void* buffer, uint32_t block, uint32_t length)
{
    if (desc == nullptr)
        return -1;
    uint32_t ps = desc->page_size;
    // The buffer must hold the rounded length: 5000 bytes with 2048-byte pages read 6144. The
    // pages form one unbroken range, which suits the runs do_write_n produces.
    uint32_t rounded = (length + ps - 1) / ps * ps;
    return nf_read_pages(desc, block * d.pages_per_block, buffer, rounded);
}

int do_find_blocks_n(const nand_chip_desc* desc, const uint32_t* start, uint32_t length)
{
    // Rounded up to whole blocks: 300 KiB in blocks of 128 KiB need 3. A length of 0 needs none,
    // and *start comes back unchecked.
    uint32_t need = (length + desc->block_size - 1) / desc->block_size;
    uint32_t end = d.run_limit_blk != 0 && d.run_limit_blk < d.blk_state_len ? d.run_limit_blk : d.blk_state_len;
    uint32_t b = *start;
    uint32_t run = *start;
    uint32_t left = need;
    while (left > 0) {
        // Tested before the block is looked at, so nothing at or above the limit is erased.
        if (b >= end)
            return -1;
        uint8_t t = type_of(b);
        if (t == NF_BLK_FREE) {
            ++b;
            --left;
        } else if (t == NF_BLK_BAD) {
            // A run has no gaps, so a bad block discards what was counted. With 3 blocks needed
            // from block 10 and block 11 bad, the run begins again at 12 and is complete with 14.
            run = ++b;
            left = need;
        } else if (nf_erase_block(desc, b) != 0) {
            // If the flash cannot be made to show the block as bad, its old tag could later pass
            // for a copy; the whole search fails rather than leave it behind.
            if (!write_bad_mark(desc, b))
                return -1;
            run = ++b;
            left = need;
        } else {
            // Recorded right after the erase, so a later search that starts again at the same
            // block takes it without a second erase.
            blk_state_set(b, NF_BLK_FREE);
            ++b;
            --left;
        }
    }
    return int(run);
}

int do_write_n(const nand_chip_desc* desc, const void* buffer, uint32_t* start, uint32_t length, uint32_t type)
{
    int run = do_find_blocks_n(desc, start, length);
    if (run < 0)
        return -1;
    uint32_t retries = 0;
    uint32_t page;
restart:
    // Any failure starts the copy again from its first page, since a copy must fill one unbroken
    // run. *start stays unchanged until the end, so the search begins at the same place each time.
    page = uint32_t(run) * d.pages_per_block;
    const uint8_t* src = static_cast<const uint8_t*>(buffer);
    // Signed because the last page may take it below zero: 5000 bytes with 2048-byte pages go to
    // 2952, 904 and -1144, after which the loop ends.
    int64_t left = length;
    uint32_t k = 0;
    while (left > 0) {
        // The low half holds the type, the high half the page's index in the copy: the third page
        // of a copy of type 0x12 gets 0x00020012. The scan looks at the lowest byte alone.
        uint32_t w = (type & 0xFFFF) | (k << 16);
        nf_fill_spare(desc, w, 0);
        flush_spare();
        if (nf_write_page(desc, page, src) != 0) {
            if (!mark_program_failure(desc, page / d.pages_per_block))
                return -1;
            if ((run = do_find_blocks_n(desc, start, length)) < 0)
                return -1;
            goto restart;
        }
        uint32_t v = 0;
        if (write_verify != 0 && !verify_page(desc, page, src, w, &v)) {
            if (retries >= NF_VERIFY_RETRIES) {
                printf("verify failed: %x<->%x, spare:%x<->%x\n", uint32_t(reinterpret_cast<uintptr_t>(src)),
                       uint32_t(reinterpret_cast<uintptr_t>(d.ptr_temp_page)), v, w);
                return -1;
            }
            ++retries;
            printf("f");
            // The block was not erased: taken as free, its first page may be
            // one whose program was cut (the data in part, the spare still
            // erased). Left free, the retry would write over it unerased again.
            blk_state_set(page / d.pages_per_block, NF_BLK_UNCLASSIFIED);
            if ((run = do_find_blocks_n(desc, start, length)) < 0)
                return -1;
            goto restart;
        }
        // Set with the first page already: if a later page fails, the new search finds the block
        // neither free nor bad and erases it. Left as free, it would be programmed again over the
        // pages just written.
        blk_state_set(page / d.pages_per_block, uint8_t(type & 0xFF));
        src += desc->page_size;
        left -= desc->page_size;
        // Held back on the last page, because the return value is the last page written and not
        // the one after it.
        if (left > 0)
            ++page;
        ++k;
    }
    *start = uint32_t(run);
    return int(page);
}

int scan_env_n(const nand_chip_desc* desc, int32_t first, int32_t last)
{
    uint32_t f = first < 0 ? 1 : uint32_t(first);
    uint32_t l = last < 0 ? d.blk_state_len : uint32_t(last);
    // A copy starts on a multiple of its own size within the block, so reading one page per step
    // is enough: 2048-byte pages give a step of 32.
    uint32_t step = NF_ENV_SIZE / desc->page_size;
    bool found = false;
    uint32_t best = 0, lowest = 0xFF, highest = 0, best_low = 0;
    int32_t best_page = -1, best_low_page = -1;
    for (uint32_t page = f * d.pages_per_block; page < (l + 1) * d.pages_per_block; page += step) {
        if (nf_read_page(desc, page, d.ptr_temp_page) == 1)
            continue;
        uint32_t w = 0;
        nf_read_spare_word(4, &w, 0);
        if ((w & 0xFF) != NF_BLK_ENV)
            continue;
        uint32_t v = (w >> 8) & 0xFF;
        found = true;
        // Among equal versions the later page wins.
        if (v >= best) {
            best = v;
            best_page = int32_t(page);
        }
        if (v < lowest)
            lowest = v;
        if (v > highest)
            highest = v;
        if (v < 128 && v >= best_low) {
            best_low = v;
            best_low_page = int32_t(page);
        }
    }
    if (!found)
        return -1;
    // The 8-bit version counter wrapped: the newest copy is the best below 128.
    if (lowest == 0 && highest == 255) {
        // With versions 254, 255, 0 and 1 on flash, the plain maximum is 255, while best_low holds
        // 1, the copy written last.
        best = best_low;
        best_page = best_low_page;
    }
    d.env_start_page = best_page;
    d.env_version_no = uint8_t(best);
    return 0;
}

int read_env_n(const nand_chip_desc* desc, void* buffer)
{
    // The scan must come first: it sets env_start_page for the read below, and the version that
    // save_env_n counts on from.
    if (scan_env_n(desc, d.env_first_block, d.env_last_block) != 0)
        return -1;
    return nf_read_pages(desc, uint32_t(d.env_start_page), buffer, NF_ENV_SIZE);
}

int find_env_slot_n(const nand_chip_desc* desc)
{
    if (d.env_first_block < 0 || d.env_last_block < 0)
        return -1;
    uint32_t first = uint32_t(d.env_first_block);
    uint32_t last = uint32_t(d.env_last_block);
    uint32_t ppb = d.pages_per_block;

    if (d.env_start_page < 0) {
        for (uint32_t b = first; b <= last; ++b)
            if (slot_block(desc, b))
                return int(b * ppb);
        return -1;
    }

    uint32_t n = NF_ENV_SIZE / desc->page_size;
    uint32_t e = uint32_t(d.env_start_page);
    uint32_t c = (e + n - 1) / ppb;
    // c is the block of the newest copy's last page; the next copy may follow directly if it ends
    // in that block too. With 64 pages per block and 32 per copy, a copy at page 640 leaves room
    // at 672, while one at 672 would end at 735 in block 11, so another block is sought.
    if ((e + 2 * n - 1) / ppb == c)
        return int(e + n);
    // Walk on from the copy's block, wrapping inside the range, once round.
    uint32_t b = c < last ? c + 1 : first;
    // Stopping at c keeps the newest copy from being erased in the search for its successor. A
    // range of one block therefore ends without a slot here.
    for (uint32_t seen = 0; seen <= last - first && b != c; ++seen) {
        if (slot_block(desc, b))
            return int(b * ppb);
        b = b < last ? b + 1 : first;
    }
    return -1;
}

int save_env_n(const nand_chip_desc* desc, const void* buffer)
{
    if (d.env_start_page >= 0) {
        uint8_t t = NF_BLK_BAD;
        if (blk_state_get(uint32_t(d.env_start_page) / d.pages_per_block, &t) != 0)
            return -1;
        if (t == NF_BLK_ENV)
            return 0;  // the copy is still in place
    }
    // The old copy's block now holds something else, so its page is forgotten and find_env_slot_n
    // searches the range from its first block. The version number is kept.
    d.env_start_page = -1;
    int slot = find_env_slot_n(desc);
    if (slot < 0)
        return -1;

    // Masked to 8 bits in the spare word, so 255 is followed by 0; scan_env_n recognizes that
    // wrap.
    uint32_t u = d.env_version_no == 0 ? 0 : uint32_t(d.env_version_no) + 1;
    nf_fill_spare(desc, ((u & 0xFF) << 8) | NF_BLK_ENV, 0);
    flush_spare();
    int r = nf_write_pages(desc, uint32_t(slot), buffer, NF_ENV_SIZE);
    printf("start_page:%x, env_version_no: %x\n", slot, u);
    if (r != 0)
        return -1;
    // Position and version move on after a successful write; a failed one leaves env_start_page at
    // -1.
    d.env_start_page = slot;
    d.env_version_no = uint8_t(d.env_version_no + 1);
    blk_state_set(uint32_t(slot) / d.pages_per_block, NF_BLK_ENV);
    return 0;
}

int prepare_boot_block_n(const nand_chip_desc* desc)
{
    static const char* const failed[] = {"block 0 failed", "block 1 failed"};
    for (uint32_t b = 0; b < 2; ++b) {
        uint8_t t = type_of(b);
        // A reserved block ends the search with nothing touched. Block 1 is looked at just when
        // block 0 is neither reserved nor free and does not erase.
        if (t == NF_BLK_RESERVED)
            return 1;
        if (t == NF_BLK_FREE || nf_erase_block(desc, b) == 0)
            return 0;
        printf("%s\n", failed[b]);
    }
    return -1;
}

namespace {

bool is_preset(const nf_replace_half& h, const nf_replace_half& preset)
{
    return h.chip == preset.chip && h.zero == preset.zero && h.block == preset.block;
}

// Type of any block of the device (blk_state_get answers for the boot area).
uint8_t device_block_type(uint32_t block) { return block < d.total_blocks ? d.blk_state[block] : uint8_t(NF_BLK_BAD); }

// Chip and chip-relative block of a device block.
nf_replace_half half_of(const nand_chip_desc* desc, uint32_t block)
{
    uint32_t chip = 0;
    // Changes both arguments: the device-wide block number goes in and comes back relative to its
    // chip.
    nf_block_to_chip(desc, &chip, &block);
    return nf_replace_half{uint8_t(chip), 0, uint16_t(block)};
}

}  // namespace

int nf_build_replace_table(const nand_chip_desc* desc)
{
    if (desc == nullptr || d.blk_state == nullptr || d.total_blocks == 0)
        return -1;
    const uint32_t count = d.replace_count;
    // An earlier table is given back first, so the function can be called again with another
    // count.
    if (d.replace_table != nullptr)
        pli_freeContinuousMemory("", d.replace_table);
    d.replace_table = nullptr;
    if (count == 0)
        return 0;
    d.replace_table = static_cast<nf_replace_entry*>(pli_allocContinuousMemory(
        "", count * uint32_t(sizeof(nf_replace_entry)), &d.replace_table_uncached, &d.replace_table_phys));
    if (d.replace_table == nullptr)
        return -1;
    for (uint32_t i = 0; i < count; ++i)
        d.replace_table[i] = nf_replace_entry{NF_REPLACE_BAD_PRESET, NF_REPLACE_GOOD_PRESET};
    const uint32_t last = d.total_blocks - 1;
    // With 1024 blocks and a count of 20, blocks 1003 to 1023 are scanned, 21 in all.
    const uint32_t lowest = last > count ? last - count : 0;
    scan_blocks_n(desc, lowest, last - lowest + 1, 0);
    uint32_t taken = 0;
    // taken grows with free blocks alone, so replacements fill the entries from the front without
    // gaps, and entries left over keep their preset.
    for (uint32_t b = last; taken < count && b + 1 > lowest; --b) {
        if (device_block_type(b) == NF_BLK_FREE)
            d.replace_table[taken++].replacement = half_of(desc, b);
        if (b == 0)
            break;
    }
    return 0;
}

int nf_fill_replace_table(const nand_chip_desc* desc)
{
    if (desc == nullptr || d.replace_table == nullptr || d.blk_state_len >= d.total_blocks)
        return 0;
    scan_blocks_n(desc, d.blk_state_len, d.total_blocks - d.blk_state_len, 0);
    uint32_t filled = 0;
    uint32_t b = d.blk_state_len;
    for (uint32_t i = 0; i < d.replace_count; ++i) {
        nf_replace_entry& e = d.replace_table[i];
        // Replacements are filled from the front, so behind the first preset one no entry has any.
        if (is_preset(e.replacement, NF_REPLACE_GOOD_PRESET))
            break;
        while (b < d.total_blocks && device_block_type(b) != NF_BLK_BAD)
            ++b;
        if (b >= d.total_blocks)
            break;
        // b runs on across the entries, so a bad block is entered once.
        e.bad = half_of(desc, b++);
        ++filled;
    }
    return int(filled);
}

void dump_blk_state()
{
    if (d.blk_state == nullptr) {
        printf("blk_state is null\n");
        return;
    }
    printf("blk_state:\n");
    for (uint32_t b = 0; b < d.blk_state_len; ++b) {
        printf("%2x ", d.blk_state[b]);
        if (b % 16 == 15)
            printf("\n");
    }
    printf("\n");
}

void do_release_n()
{
    // Takes the pointer by reference and clears it, so a second call frees nothing twice, and the
    // block-state functions answer -1 afterwards.
    auto release = [](auto*& p) {
        if (p != nullptr)
            pli_freeContinuousMemory("", p);
        p = nullptr;
    };
    release(d.ptr_temp_page);
    release(d.blk_state);
    release(d.replace_table);
    release(d.ptr_spare_buf);
}
