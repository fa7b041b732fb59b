// "configuration.xml" and "configuration_b.xml": the loader, the package
// options, every query the install readers make of the image table (sizes
// in 32 and 64 bits) and the member-name validator over every file name,
// for a NAND ("nand") and a NOR ("flash") target.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "installer/config_xml.h"
#include "installer/nand_partitions.h"
#include "installer/package.h"

namespace {

// Every answer here is dropped: the queries only have to cope with whatever elements, attributes
// and texts the accepted file holds, including an image that lacks a child asked for.
void query_images(TiXmlElement* target)
{
    static const char* const kTypes[] = {"bootloader", "bootrom", "factory", "linuxKernel", "audioKernel",
                                         "videoKernel", "audioFile", "videoFile", "squash", "yaffs2",
                                         "jffs2", "logo"};
    static const char* const kChildren[] = {"fileName", "mountPoint", "targetAddress", "version",
                                            "sizeBytesMin", "machi", "maclo"};
    for (const char* type : kTypes)
        find_image_by_type(target, type);
    find_image_by_type_and_attribute(target, "yaffs2", "userDefined", "y");
    // The mount point text for each kind goes straight into the lookup, so the two functions are
    // run as a pair.
    for (int kind : {1, 2, 4})
        find_image_by_mount_point(target, "yaffs2", user_partition_mount_point(kind));
    get_user_partition_size(target, 0x20000);
    for (TiXmlElement* image = target->FirstChildElement("image"); image != nullptr;
         image = image->NextSiblingElement("image")) {
        get_image_version(image);
        for (const char* child : kChildren) {
            // Eight bytes hold at most seven characters and the terminator, so a text such as
            // "linuxKernel" (11) reaches the copy's size limit, while the larger buffer takes
            // texts up to 255.
            char small[8];
            char large[256];
            image_text(image, child);
            image_text_copy(image, child, small, sizeof small);
            image_text_copy(image, child, large, sizeof large);
            // Both numbers start at zero for each child, so a value read from one child never
            // shows up under the next.
            uint32_t value = 0;
            image_number(image, child, &value);
            uint64_t wide = 0;
            image_number64(image, child, &wide);
        }
        // Every file name passes the validator that stands before any command.
        if (const char* file = image_text(image, "fileName"))
            valid_member_name(file);
        bool present = false;
        uint64_t value = 0;
        nand_min_region(image, 0x20000, &present, &value);
        const char* type = image->Attribute("type");
        const char* mount = image_text(image, "mountPoint");
        // The pair comes from the file itself, so the lookup is also asked for types and mount
        // points outside the fixed lists. Both must be present, as either can be null.
        if (type != nullptr && mount != nullptr)
            find_image_by_mount_point(target, type, mount);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    // The path is built once per process, and each input overwrites the same file.
    static const std::string path = fuzz::scratch() + "/" + CONFIG_FILE;
    if (!fuzz::write_file(path, data, size))
        return 0;
    // One written file is parsed afresh for each target. A refusal moves on to the next target
    // instead of ending the input, since a file may be accepted for "flash" after failing for
    // "nand".
    for (const char* target : {"nand", "flash"}) {
        ConfigDocument cfg;
        if (parse_configuration(&cfg, path.c_str(), target) != 0)
            continue;
        get_update_userdata_option(cfg.package_file);
        get_update_etc_option(cfg.package_file);
        get_install_factory_option(cfg.package_file);
        get_install_bootloader_option(cfg.package_file);
        checkinstallcardreader(cfg.package_file);
        package_secure_boot(cfg.package);
        query_images(cfg.target);
    }
    return 0;
}
