// Independent checker of a NOR flash image after an install: reads the
// firmware description table at the device end and the install-state slot,
// checks the header, the table checksum, the signatures, each entry's place
// and checksum against the flash bytes, and region contents against the
// files they came from. Written from the on-flash layout alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct NorTableEntry {
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t version = 0;
    uint32_t target = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t paddings = 0;
    uint32_t checksum = 0;
};

struct NorFlashReport {
    std::vector<std::string> errors;  // empty when every check passed
    std::string slot_signature;       // 8 bytes at 0x10FF00
    std::string header_signature;     // 8 bytes at device size - 32
    uint8_t version = 0;
    uint32_t stored_checksum = 0;
    uint32_t computed_checksum = 0;
    uint32_t length = 0;
    NorTableEntry entries[8];

    bool ok() const { return errors.empty(); }
    std::string text() const;
};

// A boot image expected in the boot-code region (slot 5): its device offset
// and the bytes stored there (the reset ROM word-swapped, the boot ROM after
// its size word, as the boot loader reads them).
struct NorBootImage {
    uint64_t offset = 0;
    std::string bytes;
    // The form first written when the install completes the image in place
    // later (the hardware settings before their boot ROM size); empty when
    // it is written once.
    std::string first = {};
};

// Reads the table of `flash` (bytes of the whole device). `expected` maps a
// slot to the bytes its region must hold; `boot` lists the images the
// boot-code region must hold.
// With `jffs2` a table without a jffs2 entry is refused (an install of a
// package that carries one, an upgrade that keeps one).
NorFlashReport check_nor_flash(const std::string& flash, const std::map<int, std::string>& expected = {},
                               const std::vector<NorBootImage>& boot = {}, bool jffs2 = false);

// How the boot images of a flash stand against an old and a new set (the
// same images in the same order): 'o' all old, 'n' all new, 'm' each whole
// but some old and some new, 't' one image written in part as a cut of its
// writes leaves it (the bytes of the form written, up to a point, then those
// it was written over: the old image, erased bytes, or its first form) or
// whole in its first form; 'x' anything else (an image that is none of
// these, or two images in part). `torn` receives the index of the first
// image that is neither old nor new.
char nor_boot_state(const std::string& flash, const std::vector<NorBootImage>& old_images,
                    const std::vector<NorBootImage>& new_images, size_t* torn = nullptr);

// Whole file as bytes ("" when unreadable).
std::string read_whole_file(const std::string& path);

}  // namespace sim
