// The package's description files "configuration.xml" and
// "configuration_b.xml": loading, and the queries the install readers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tinyxml.h>

constexpr const char* CONFIG_FILE = "configuration.xml";
constexpr const char* CONFIG_B_FILE = "configuration_b.xml";

// The loaded document and the elements the readers start from.
struct ConfigDocument {
    TiXmlDocument doc;
    TiXmlElement* package_file = nullptr;  // packageFile
    TiXmlElement* package = nullptr;       // the first package with the target child
    TiXmlElement* target = nullptr;        // its nand or flash child
};

// Extracts `file_name` (and `extra_members`) from the package into the
// working directory, loads it, finds packageFile, checks its info and the
// first package with a `target_name` ("nand" or "flash") child.
// `extract_error` is printed when the extraction fails. 0, or -22.
int load_configuration(ConfigDocument* cfg, const char* file_name, const char* package, const char* url,
                       const char* target_name, const char* const* extra_members, size_t extra_count,
                       const char* extract_error);

// Loads an extracted description file and finds its elements. 0, or -22.
int parse_configuration(ConfigDocument* cfg, const char* file_name, const char* target_name);

int check_config_info(const TiXmlElement* package_file);

TiXmlElement* find_image_by_type(TiXmlElement* target, const char* type);
TiXmlElement* find_image_by_type_and_attribute(TiXmlElement* target, const char* type, const char* attribute,
                                               const char* value);
TiXmlElement* find_image_by_mount_point(TiXmlElement* target, const char* type, const char* mount_point);

// Mount point of a user partition kind: 1 "/", 2 "/usr/local/Resource",
// 4 "/usr/local/etc", else "".
const char* user_partition_mount_point(int kind);

uint32_t get_image_version(const TiXmlElement* image);
// The user partition's size: its sizeBytesMin, at least 12 erase blocks,
// rounded up to them; 0xFFFFFFFF for a size past 32 bits.
uint32_t get_user_partition_size(TiXmlElement* target, uint32_t erase_size);

// installerAP options: 0 absent or empty, 1 "y", 2 any other text.
int get_update_userdata_option(const TiXmlElement* package_file);
int get_update_etc_option(const TiXmlElement* package_file);
int get_install_factory_option(const TiXmlElement* package_file);
int get_install_bootloader_option(const TiXmlElement* package_file);
// install_cardreader: 0 absent or empty, 2 "n", else 1 (and the value 1
// switches the card reader's auto-delink on).
int checkinstallcardreader(const TiXmlElement* package_file);

// true when the package element asks for secure boot.
bool package_secure_boot(const TiXmlElement* package);

// Text of an image child as it stands; null when absent or empty.
const char* image_text(const TiXmlElement* image, const char* name);
// Copies that text into `out` (cut to the child's kept length and to the
// buffer). 0, or -1 when absent.
int image_text_copy(const TiXmlElement* image, const char* name, char* out, size_t out_size);
// Numeric image child converted by its kind (hexadecimal, base by prefix or
// decimal). 0 with `value` set, or -1 when absent or not a whole number
// (text after the digits; said on the console), value unchanged.
// Sizes are read in 64 bits: a negative text, or one past 64 bits, gives
// UINT64_MAX.
int image_number64(const TiXmlElement* image, const char* name, uint64_t* value);
// The same for a 32-bit value (addresses, versions, register values): -1
// also for a value that does not fit 32 bits (a negative one included).
int image_number(const TiXmlElement* image, const char* name, uint32_t* value);
