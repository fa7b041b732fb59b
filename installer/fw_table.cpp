// Firmware description table helpers: entry sizes, byte order, checksum and
// install-state signatures.
#include "installer/fw_table.h"

#include <cstring>

#include "installer/support.h"

uint32_t fw_entry_size(uint8_t version)
{
    // An unknown version gives 0, which a caller must test before using the result as a step or
    // divisor.
    switch (version) {
    case FW_TABLE_VERSION_BASE:
    case FW_TABLE_VERSION_ERASED:
        return sizeof(fw_desc_entry);
    case FW_TABLE_VERSION_HASH:
        return sizeof(fw_desc_entry_hash);
    case FW_TABLE_VERSION_SIG:
        return sizeof(fw_desc_entry_sig);
    default:
        return 0;
    }
}

// The swap is unconditional, so it presumes a little-endian host: flash bytes 00 00 00 20 load as
// 0x20000000 and become 0x20.
uint32_t fw_be32(uint32_t stored) { return __builtin_bswap32(stored); }

uint32_t fw_to_be32(uint32_t host) { return __builtin_bswap32(host); }

// Steps by the 32-byte base entry, so an array of the 96- or 320-byte entries cannot be passed
// whole. A second call undoes the first.
void fw_entries_swap(fw_desc_entry* entries, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        fw_desc_entry& e = entries[i];
        e.version = fw_be32(e.version);
        e.target_addr = fw_be32(e.target_addr);
        e.offset = fw_be32(e.offset);
        e.length = fw_be32(e.length);
        e.paddings = fw_be32(e.paddings);
        e.checksum = fw_be32(e.checksum);
        e.reserved = fw_be32(e.reserved);
    }
}

uint32_t fw_header_sum(const fw_desc_table* header)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(header);
    // Starting at `version` leaves out the signature and the checksum itself, so the install state
    // can change without a new checksum.
    return byte_sum(bytes + offsetof(fw_desc_table, version), sizeof(fw_desc_table) - offsetof(fw_desc_table, version));
}

uint32_t fw_nor_checksum(const fw_desc_table* header, const fw_desc_entry* entries)
{
    // `entries` must give all 256 bytes, unused entries included.
    return fw_header_sum(header) + byte_sum(entries, NOR_FW_ENTRIES_SIZE);
}

bool fw_entry_within(const fw_desc_entry& entry, uint64_t lo, uint64_t hi)
{
    const uint32_t length = entry.length, paddings = entry.paddings;  // packed fields, copied
    // Expects host order. The sum is made in 64 bits: offset 0xFFFFF000 plus 0x2000 would wrap to
    // 0x1000 in 32 and pass.
    return paddings >= length && entry.offset >= lo && uint64_t(entry.offset) + paddings <= hi;
}

bool fw_signature_is(const uint8_t* signature, const char* text)
{
    // Compares 8 bytes with no regard to a terminator, so the 4-character "IMG_" prefix must not
    // be passed as `text`.
    return memcmp(signature, text, FW_SIGNATURE_SIZE) == 0;
}

void fw_signature_set(uint8_t* signature, const char* text) { memcpy(signature, text, FW_SIGNATURE_SIZE); }

void fw_signature_set_img(uint8_t* signature, uint32_t nand_offset)
{
    memcpy(signature, FW_SIGNATURE_IMG_PREFIX, 4);
    // Split by shifts, so the result does not depend on host order: 0x01234567 is stored as 67 45
    // 23 01.
    const uint8_t le[4] = {uint8_t(nand_offset), uint8_t(nand_offset >> 8), uint8_t(nand_offset >> 16),
                           uint8_t(nand_offset >> 24)};
    memcpy(signature + 4, le, 4);
}
