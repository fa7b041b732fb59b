/*
 * Keeps a checksummed record of the identified chip and its geometry in the first page of block 0,
 * and on exit writes it only when the stored one fails its check. The check, the build and the
 * write run in that order from do_exit_n, with a zeroed heap buffer carrying the record from build
 * to write. Check and write both use the shared temp page as scratch, so its earlier contents are
 * lost. Block 0's entry in the block-state table steers both, and the write updates that entry
 * once programming has succeeded or failed.
 */
#include "installer/bootcode/nand_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/bootcode/nand_boot_area.h"
#include "platform/pli.h"

namespace {

const char kIdentifier[] = "VELMORA.";

uint32_t byte_sum(const uint8_t* p, uint32_t n)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

int spare_bytes(const nand_chip_desc* desc, uint32_t* out)
{
    // For a 2048-byte page the totals are 4 * 16 = 64, 4 * 26 = 104 and 2 * 46 = 92. Any other
    // type stops the build before the buffer is touched.
    switch (desc->ecc_type) {
    case 0: *out = (desc->page_size / 512) * 16; return 0;
    case 1: *out = (desc->page_size / 512) * 26; return 0;
    case 2: *out = (desc->page_size / 1024) * 46; return 0;
    default: return -1;
    }
}

void print_bytes(const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        printf("%2x ", p[i]);
}

}  // namespace

int build_profile_n(const nand_chip_desc* desc, uint8_t* buffer)
{
    uint32_t spare;
    if (desc == nullptr || buffer == nullptr || spare_bytes(desc, &spare) != 0)
        return -1;
    NAND_PROFILE p;
    // Starting from the caller's bytes keeps whatever the lines below do not set.
    memcpy(&p, buffer, sizeof p);
    memcpy(p.identifier, kIdentifier, sizeof p.identifier);
    p.version = NAND_PROFILE_VERSION;
    // The lowest byte goes first: 0x44332211 is stored as 11 22 33 44.
    for (int i = 0; i < 4; ++i)
        p.id[i] = uint8_t(desc->id >> (8 * i));
    p.id5 = desc->id_length >= 5 ? desc->id5 : 0;
    p.id6 = desc->id_length >= 6 ? desc->id6 : 0;
    memset(p.name, 0, sizeof p.name);
    // A name that fills the field is stored without a terminator; a shorter one is followed by
    // zeros.
    if (desc->name != nullptr)
        memcpy(p.name, desc->name, strnlen(desc->name, sizeof p.name));
    p.fixed0 = 2;
    p.fixed1 = 1;
    p.fixed2 = 2;
    // Integer division rounds down: 1024 blocks give 51 in reserve and 973 usable.
    p.reserve_blocks = nand_ctrl.total_blocks * 5 / 100;
    p.usable_blocks = nand_ctrl.total_blocks - p.reserve_blocks;
    p.last_block = nand_ctrl.total_blocks - 1;
    p.page_size = desc->page_size;
    p.spare_size = spare;
    p.pages_per_block = nand_ctrl.pages_per_block;
    p.total_blocks = nand_ctrl.total_blocks;
    p.ecc_type = desc->ecc_type;
    p.timing1 = desc->timing1;
    p.timing2 = desc->timing2;
    p.timing3 = desc->timing3;
    p.rw_addr_mode = desc->rw_addr_mode;
    // The sum comes after every other field is set. The check sums the page with the checksum
    // already in it, so the summed range has to leave that field out.
    uint32_t sum = byte_sum(reinterpret_cast<const uint8_t*>(&p), NAND_PROFILE_SUM_BYTES);
    printf("checksum =0x%x \n", sum);
    p.checksum = sum;
    memcpy(buffer, &p, sizeof p);
    return 0;
}

int check_profile_n(const nand_chip_desc* desc)
{
    // Starting as bad means that a lookup which sets nothing counts as no profile.
    uint8_t type = NF_BLK_BAD;
    blk_state_get(0, &type);
    if (type != NF_BLK_PROFILE) {
        printf("[%x] profile not exist\n", type);
        return 0;
    }
    // A blank page returns 1, passes here and meets the identifier test next.
    if (nf_read_page(desc, 0, nand_ctrl.ptr_temp_page) == -1) {
        printf("read profile error\n");
        return 0;
    }
    const uint8_t* page = nand_ctrl.ptr_temp_page;
    if (memcmp(page, kIdentifier, 8) != 0) {
        printf("wrong profile identifier:\n\t");
        print_bytes(page, 8);
        printf("\n\t");
        print_bytes(reinterpret_cast<const uint8_t*>(kIdentifier), 8);
        printf("\n");
        return 0;
    }
    uint32_t sum = byte_sum(page, NAND_PROFILE_SUM_BYTES);
    uint32_t stored;
    memcpy(&stored, page + offsetof(NAND_PROFILE, checksum), sizeof stored);
    if (sum != stored) {
        printf("profile checksum not match (%x <> %x)\n", sum, stored);
        return 0;
    }
    return 1;
}

int write_profile_n(const nand_chip_desc* desc, const uint8_t* profile)
{
    if (desc == nullptr || profile == nullptr)
        return -1;
    if (desc->page_size < NAND_PROFILE_SIZE) {
        printf("NAND profile exceed one page\n");
        return -2;
    }
    uint8_t* page = nand_ctrl.ptr_temp_page;
    memcpy(page, profile, NAND_PROFILE_SIZE);
    // 0xFF leaves the rest of the page unprogrammed.
    memset(page + NAND_PROFILE_SIZE, 0xFF, desc->page_size - NAND_PROFILE_SIZE);

    uint8_t type = NF_BLK_BAD;
    blk_state_get(0, &type);
    // Programming can only clear bits, so anything but a free block is erased first.
    if (type != NF_BLK_FREE) {
        printf("erase block 0 ");
        if (nf_erase_block(desc, 0) != 0) {
            printf("erase block 0 error\n");
            return -3;
        }
    }
    pli_flushMemory(page, desc->page_size);
    nf_fill_spare(desc, NF_BLK_PROFILE, 0);
    // The spare words are filled before this flush, and both flushes come before the write,
    // because DMA takes its data from memory and not from the cache.
    pli_flushMemory(nand_ctrl.ptr_spare_buf, nand_ctrl.spare_buf_size);
    if (nf_write_pages(desc, 0, page, desc->page_size) != 0) {
        printf("write NAND profile failed\n");
        // With this mark the next check finds no profile in block 0.
        blk_state_set(0, NF_BLK_BAD);
        return -4;
    }
    blk_state_set(0, NF_BLK_PROFILE);
    return 0;
}

int do_exit_n(const nand_chip_desc* desc)
{
    printf("do_exit_n ");
    int result = 0;
    if (check_profile_n(desc) == 0) {
        printf("build profile...\n");
        uint8_t* profile = static_cast<uint8_t*>(calloc(1, NAND_PROFILE_SIZE));
        if (profile == nullptr)
            return -1;
        result = build_profile_n(desc, profile);
        if (result == 0)
            result = write_profile_n(desc, profile);
        free(profile);
        // The write gives -1 only for null arguments, which cannot occur here, so -1 means that
        // the build refused the chip.
        if (result == -1)
            return result;
        // Every other write result ends the line; a failed write has said
        // so and is passed on to the writer.
        printf("done\n");
    }
    dump_blk_state();
    do_release_n();
    return result;
}
