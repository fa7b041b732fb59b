// Independent NOR flash checker.
#include "sim/storage/fw_checker.h"

#include <fstream>
#include <sstream>

namespace sim {

namespace {

constexpr uint64_t kSlotOffset = 0x10FF00;
constexpr uint64_t kParamOffset = 0xFF800;  // the install's boot-code parameter block
constexpr uint64_t kParamSize = 920;
// Both count back from the end of the flash: eight 32-byte entries, then the 32-byte header. With
// 0x800000 bytes of flash the entries start at 0x7FFEE0 and the header at 0x7FFFE0.
constexpr uint64_t kHeaderFromEnd = 32;
constexpr uint64_t kEntriesFromEnd = 288;
constexpr uint32_t kEntrySize = 32;

// Entry type code each slot must carry.
constexpr uint8_t kSlotType[8] = {2, 3, 4, 6, 5, 1, 10, 11};

uint32_t be32(const std::string& s, size_t at)
{
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
    // ones. The caller makes sure that four bytes exist at `at`.
    auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

uint32_t sum_bytes(const std::string& s, size_t at, size_t n)
{
    // Wraps modulo 2^32. The range is not checked here, so callers must test it first.
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<unsigned char>(s[at + i]);
    return sum;
}

std::string hex(uint64_t v)
{
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}

}  // namespace

// A file that cannot be opened gives an empty string, which check_nor_flash() reports as too
// small.
std::string read_whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string NorFlashReport::text() const
{
    std::string out;
    for (const std::string& e : errors)
        out += e + "\n";
    return out;
}

namespace {

bool holds(const std::string& flash, const NorBootImage& image)
{
    // The size test has to come first: compare() throws when the offset lies past the end of the
    // flash.
    return image.offset + image.bytes.size() <= flash.size() &&
           flash.compare(size_t(image.offset), image.bytes.size(), image.bytes) == 0;
}

}  // namespace

namespace {

// The flash bytes at `at` are `written` up to some point and `under` after
// it (both of the image's length).
bool cut_of(const std::string& flash, uint64_t at, const std::string& written, const std::string& under)
{
    // Taking the longest match is enough: where both contents agree beyond the real cut, k runs
    // on, but the rest still equals `under`. With written "ABCD" and under "WXYZ", flash "ABYZ"
    // gives k = 2 and passes, while "AXCZ" fails. A cut before the first or after the last byte
    // passes too.
    size_t k = 0;
    while (k < written.size() && flash[size_t(at) + k] == written[k])
        ++k;
    return flash.compare(size_t(at) + k, written.size() - k, under, k, written.size() - k) == 0;
}

// One image written in part as a cut leaves it, or whole in its first form.
bool cut_image(const std::string& flash, const NorBootImage& old_image, const NorBootImage& new_image)
{
    const std::string& n = new_image.bytes;
    const uint64_t at = new_image.offset;
    // cut_of() indexes the flash directly and needs contents of equal length, so both conditions
    // are settled here.
    if (at + n.size() > flash.size() || old_image.bytes.size() != n.size())
        return false;
    const std::string& first = new_image.first;
    const std::string erased(n.size(), '\xFF');
    // An image with a first form is written twice. Accepted are the whole first form, a part of it
    // over the old or the erased bytes, and a part of the final bytes over the first form.
    if (!first.empty() && first.size() == n.size() &&
        (flash.compare(size_t(at), n.size(), first) == 0 || cut_of(flash, at, first, old_image.bytes) ||
         cut_of(flash, at, first, erased) || cut_of(flash, at, n, first)))
        return true;
    // Without a matching first form, the final bytes may have stopped over the old content or over
    // erased flash.
    return cut_of(flash, at, n, old_image.bytes) || cut_of(flash, at, n, erased);
}

}  // namespace

// Sums up the boot images in one letter: 'o' old, 'n' new, 'm' whole images of both sets, 't' at
// least one image partly written, 'x' a state that no single cut explains. Images are paired by
// index, and surplus ones in the longer list are ignored. If no image differs between the sets,
// the answer is 'o'.
char nor_boot_state(const std::string& flash, const std::vector<NorBootImage>& old_images,
                    const std::vector<NorBootImage>& new_images, size_t* torn)
{
    bool any_old = false, any_new = false, any_part = false;
    int in_part = 0;  // images cut in the middle of their writes: one at most
    for (size_t i = 0; i < old_images.size() && i < new_images.size(); ++i) {
        // An image the new set leaves as it was counts as both.
        bool is_old = holds(flash, old_images[i]), is_new = holds(flash, new_images[i]);
        if (is_old || is_new) {
            any_old = any_old || (is_old && !is_new);
            any_new = any_new || (is_new && !is_old);
            continue;
        }
        // Set before the cut is judged, so the first partial image is named for 'x' as well.
        // Without a partial image *torn is left untouched.
        if (torn != nullptr && !any_part)
            *torn = i;
        any_part = true;
        if (!cut_image(flash, old_images[i], new_images[i]))
            return 'x';
        const NorBootImage& n = new_images[i];
        // An image holding its whole first form is between two writes, not inside one, so several
        // may be in that state. Two such images and one half-written give 't'; two half-written
        // give 'x'.
        if (n.first.empty() || flash.compare(size_t(n.offset), n.first.size(), n.first) != 0)
            ++in_part;
    }
    if (in_part > 1)
        return 'x';
    return any_part ? 't' : any_old && any_new ? 'm' : any_new ? 'n' : 'o';
}

// Checks the header, then the eight entries, the boot images and last the expected slot contents.
// Problems are collected in the report rather than ending the check, so later steps must repeat
// the range tests they depend on. Only a flash too small for the fixed offsets returns early.
NorFlashReport check_nor_flash(const std::string& flash, const std::map<int, std::string>& expected,
                               const std::vector<NorBootImage>& boot, bool jffs2)
{
    NorFlashReport r;
    const uint64_t size = flash.size();
    // Guards every read at a fixed offset below and keeps the subtractions from the size from
    // wrapping.
    if (size < kSlotOffset + 8 || size < kEntriesFromEnd) {
        r.errors.push_back("flash too small: " + hex(size));
        return r;
    }
    const size_t header = size - kHeaderFromEnd;
    const size_t entries = size - kEntriesFromEnd;
    r.slot_signature = flash.substr(kSlotOffset, 8);
    r.header_signature = flash.substr(header, 8);
    r.stored_checksum = be32(flash, header + 8);
    r.version = static_cast<unsigned char>(flash[header + 12]);
    r.length = be32(flash, header + 28);
    // Covers header bytes 12 to 31 and all 256 entry bytes. The signature and the stored checksum
    // itself, bytes 0 to 11, stay out.
    r.computed_checksum = sum_bytes(flash, header + 12, 20) + sum_bytes(flash, entries, 256);

    if (r.slot_signature != "SCIT____")
        r.errors.push_back("install slot holds \"" + r.slot_signature + "\"");
    if (r.header_signature != "TAVIRA__")
        r.errors.push_back("table signature \"" + r.header_signature + "\"");
    if (r.version != 0)
        r.errors.push_back("table version " + hex(r.version));
    if (r.length != 256)
        r.errors.push_back("entry area length " + hex(r.length));
    if (r.stored_checksum != r.computed_checksum)
        r.errors.push_back("table checksum " + hex(r.stored_checksum) + ", computed " + hex(r.computed_checksum));

    for (int slot = 0; slot < 8; ++slot) {
        size_t at = entries + slot * kEntrySize;
        NorTableEntry& e = r.entries[slot];
        e.type = static_cast<unsigned char>(flash[at]);
        // The fields are packed without alignment: the 32-bit values start at byte 2 and end at
        // byte 25, and bytes 26 to 31 are not looked at.
        e.flags = static_cast<unsigned char>(flash[at + 1]);
        e.version = be32(flash, at + 2);
        e.target = be32(flash, at + 6);
        e.offset = be32(flash, at + 10);
        e.length = be32(flash, at + 14);
        e.paddings = be32(flash, at + 18);
        e.checksum = be32(flash, at + 22);
    }
    // Slot 5 describes the boot-code region. Its length is the lower limit for the offsets of the
    // other slots and the upper limit for the boot images.
    const uint32_t boot_region = r.entries[5].length;
    if (r.entries[5].type != 1 || r.entries[5].offset != 0 || boot_region == 0 ||
        r.entries[5].paddings != boot_region || r.entries[5].checksum != 0)
        r.errors.push_back("boot-code entry is not type 1 at 0 with its region size");

    if (jffs2 && r.entries[4].length == 0)
        r.errors.push_back("no jffs2 entry");
    for (int slot = 0; slot < 8; ++slot) {
        const NorTableEntry& e = r.entries[slot];
        std::string name = "slot " + std::to_string(slot);
        // Length 0 marks an unused slot, an error only when the caller expects content there.
        if (e.length == 0) {
            if (expected.count(slot) != 0)
                r.errors.push_back(name + " is empty");
            continue;
        }
        if (e.type != kSlotType[slot])
            r.errors.push_back(name + " has type " + hex(e.type));
        if (e.paddings < e.length)
            r.errors.push_back(name + " paddings below length");
        // The boot-code entry starts at 0 and carries checksum 0, so the placement and checksum
        // tests below do not apply to it.
        if (slot == 5)
            continue;
        // Added in 64 bits: 0xFFFFFF00 + 0x200 would wrap to 0x100 in 32 bits and seem to fit.
        if (uint64_t(e.offset) + e.length > entries)
            r.errors.push_back(name + " reaches into the table");
        if (e.offset < boot_region)
            r.errors.push_back(name + " lies in the boot-code region");
        // The bounds are tested again because an entry reaching too far was only reported above,
        // and sum_bytes() would read past the end.
        if (uint64_t(e.offset) + e.length <= size && sum_bytes(flash, e.offset, e.length) != e.checksum)
            r.errors.push_back(name + " checksum " + hex(e.checksum) + " does not match its bytes");
        // Compares with lower slots only, so each overlapping pair is reported once. Ranges that
        // merely touch pass: 0x1000 bytes at 0x1000 and an entry at 0x2000 do not overlap.
        for (int other = 0; other < slot; ++other) {
            const NorTableEntry& o = r.entries[other];
            if (other == 5 || o.length == 0)
                continue;
            if (e.offset < uint64_t(o.offset) + o.length && o.offset < uint64_t(e.offset) + e.length)
                r.errors.push_back(name + " overlaps slot " + std::to_string(other));
        }
    }
    for (const NorBootImage& b : boot) {
        // The install's parameter block and signature slot lie in the
        // region: no boot image may cover them.
        const bool covers = (b.offset < kSlotOffset + 8 && kSlotOffset < b.offset + b.bytes.size()) ||
                            (b.offset < kParamOffset + kParamSize && kParamOffset < b.offset + b.bytes.size());
        // At most one error for each boot image; its bytes are compared only when its place is
        // right.
        if (b.offset + b.bytes.size() > boot_region)
            r.errors.push_back("boot image at " + hex(b.offset) + " passes the boot-code region");
        else if (covers)
            r.errors.push_back("boot image at " + hex(b.offset) + " covers the parameter block or the signature slot");
        else if (!holds(flash, b))
            r.errors.push_back("boot image at " + hex(b.offset) + " differs from the package");
    }
    for (const auto& [slot, bytes] : expected) {
        const NorTableEntry& e = r.entries[slot];
        if (slot < 0 || slot >= 8 || e.length == 0)
            continue;
        // Slots that are empty though expected were already reported in the slot loop. The length
        // comes first, then the bounds, since compare() throws on an offset past the end.
        if (e.length != bytes.size())
            r.errors.push_back("slot " + std::to_string(slot) + " length " + hex(e.length) + ", file " +
                               hex(bytes.size()));
        else if (uint64_t(e.offset) + e.length > size || flash.compare(e.offset, e.length, bytes) != 0)
            r.errors.push_back("slot " + std::to_string(slot) + " bytes differ from the package");
    }
    return r;
}

}  // namespace sim
