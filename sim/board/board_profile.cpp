/*
 * Builds flash profiles and carries them through a line-based text form. The writer and the
 * scanner share one fixed field order, so a change to either format has to be made in both.
 */
#include "sim/board/board_profile.h"

#include <cstdio>
#include <sstream>

namespace sim {

BoardProfile BoardProfile::nand(const std::string& name, uint64_t size, uint32_t erase, uint32_t page,
                                uint32_t spare)
{
    BoardProfile p;
    p.mtd.push_back({name, name, 4, size, erase, page, spare});
    return p;
}

BoardProfile BoardProfile::nor(const std::string& name, uint64_t size, uint32_t erase)
{
    BoardProfile p;
    p.mtd.push_back({name, name, 3, size, erase, 1, 0});
    return p;
}

std::string BoardProfile::to_text() const
{
    std::ostringstream out;
    out << "block_dir=" << (block_dir ? 1 : 0) << "\n";
    for (const MtdProfile& m : mtd)
        out << "mtd name=" << m.name << " label=" << m.label << " type=" << unsigned(m.type)
            << " size=" << m.size << " erase=" << m.erase_size << " page=" << m.page_size
            << " spare=" << m.spare_size << "\n";
    return out.str();
}

bool BoardProfile::from_text(const std::string& text, BoardProfile* out)
{
    // Filled locally, so a failed parse leaves the caller's profile untouched.
    BoardProfile p;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("block_dir=", 0) == 0) {
            p.block_dir = line == "block_dir=1";
            continue;
        }
        // Lines of an unknown kind are skipped, while a malformed mtd line fails the whole text.
        if (line.rfind("mtd ", 0) != 0)
            continue;
        char name[64], label[64];
        unsigned type = 0;
        unsigned long long size = 0;
        unsigned erase = 0, page = 0, spare = 0;
        // The width 63 leaves room for the terminator. Names have to be non-empty, free of
        // whitespace and at most 63 characters, or the seven fields do not all match.
        if (sscanf(line.c_str(), "mtd name=%63s label=%63s type=%u size=%llu erase=%u page=%u spare=%u", name,
                   label, &type, &size, &erase, &page, &spare) != 7)
            return false;
        p.mtd.push_back({name, label, uint8_t(type), size, erase, page, spare});
    }
    *out = p;
    return true;
}

}  // namespace sim
