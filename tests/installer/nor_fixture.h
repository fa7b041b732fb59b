// A simulated NOR board in a temporary board root, with helpers that build
// install packages for it and read its flash.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "installer/installer_globals.h"
#include "sim/storage/fw_checker.h"
#include "sim/storage/mtd_flash.h"
#include "sim/storage/nor_board.h"
#include "tests/installer/installer_fixture.h"

class NorTest : public InstallerTest {
protected:
    void SetUp() override
    {
        InstallerTest::SetUp();
        install_board();
    }

    void install_board()
    {
        ASSERT_EQ(nor_.install(), 0);
        snprintf(g_mtd_block_path, sizeof g_mtd_block_path, "%s", sim::MtdFlash::get().block_path(0).c_str());
        snprintf(g_mtd_char_path, sizeof g_mtd_char_path, "%s", sim::MtdFlash::get().char_path(0).c_str());
    }

    // Bytes that differ from image to image and from offset to offset.
    static std::string image_bytes(size_t n, unsigned seed)
    {
        std::string s(n, '\0');
        uint32_t x = 0x9e3779b9u * (seed + 1);
        for (size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            s[i] = static_cast<char>(x);
        }
        return s;
    }

    static std::string description(const std::string& images)
    {
        return "<packageFile><info><version>0.0.1</version></info><package><flash>" + images +
               "</flash></package></packageFile>\n";
    }

    static std::string image_xml(const std::string& type, const std::string& file, const std::string& extra = "")
    {
        return "<image type=\"" + type + "\"><fileName>" + file + "</fileName>" + extra + "</image>";
    }

    // Builds "pkg.tar" in the working folder: configuration.xml with `images`
    // (left out without `with_config`), configuration_b.xml with
    // `boot_images`, and the member files.
    void make_nor_package(const std::string& images, const std::string& boot_images,
                          const std::map<std::string, std::string>& members, bool with_config = true)
    {
        write_file(work_ + "/in/cfg.xml", description(images));
        std::string list = "configuration_b.xml=" + work_ + "/in/cfg_b.xml";
        write_file(work_ + "/in/cfg_b.xml", description(boot_images));
        for (const auto& [name, bytes] : members) {
            write_file(work_ + "/in/m/" + name, bytes);
            list += " '" + name + "=" + work_ + "/in/m/" + name + "'";
        }
        make_package(work_ + "/pkg.tar", false, work_ + "/in/cfg.xml", list);
        if (!with_config) {
            ASSERT_EQ(system(("tar --delete -f '" + work_ + "/pkg.tar' configuration.xml").c_str()), 0);
        }
    }

    // Builds "pkg.tar" by hand: the two descriptions, then `members` as they
    // stand (links, folders, a size the data does not fill: the archive
    // then ends inside it).
    void make_raw_nor_package(const std::string& images, const std::string& boot_images,
                              const std::vector<TarEntry>& members)
    {
        std::vector<TarEntry> all = {{"configuration.xml", '0', description(images)},
                                     {"configuration_b.xml", '0', description(boot_images)}};
        bool cut = false;
        for (const TarEntry& m : members) {
            all.push_back(m);
            cut = cut || m.declared != 0;
        }
        write_file(work_ + "/pkg.tar", tar_of(all, !cut));
    }

    std::string flash() const { return read_file(nor_.flash_path()); }

    void write_flash(uint64_t offset, const std::string& bytes)
    {
        FILE* f = fopen(nor_.flash_path().c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        fseek(f, static_cast<long>(offset), SEEK_SET);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    std::string slot_signature() const { return flash().substr(0x10FF00, 8); }

    // One big-endian 32-bit word into `s` at `at`.
    static void put_be(std::string* s, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            (*s)[at + i] = static_cast<char>(v >> (24 - 8 * i));
    }

    // Stores `entries` (256 bytes, big-endian) under a header as a completed
    // install leaves it: "TAVIRA__", version 0, length 0x100, the checksum of
    // header bytes 12 to 31 and the entries.
    void store_nor_table(const std::string& entries, bool valid = true)
    {
        std::string header(32, '\0');
        memcpy(&header[0], "TAVIRA__", 8);
        put_be(&header, 28, 0x100);
        uint32_t sum = 0;
        for (size_t i = 12; i < 32; ++i)
            sum += static_cast<unsigned char>(header[i]);
        for (char c : entries)
            sum += static_cast<unsigned char>(c);
        put_be(&header, 8, valid ? sum : sum + 1);
        write_flash(nor_.size - 288, entries);
        write_flash(nor_.size - 32, header);
    }

    // A 32-byte entry of `type` at `offset` with `length` and `paddings`.
    static void put_entry(std::string* entries, int slot, uint8_t type, uint32_t offset, uint32_t length,
                          uint32_t paddings, uint32_t checksum = 0, uint32_t version = 0)
    {
        const size_t e = size_t(slot) * 32;
        (*entries)[e] = static_cast<char>(type);
        put_be(entries, e + 2, version);
        put_be(entries, e + 10, offset);
        put_be(entries, e + 14, length);
        put_be(entries, e + 18, paddings);
        put_be(entries, e + 22, checksum);
    }

    sim::NorBoard nor_;
};
