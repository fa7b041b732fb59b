// The package's description files.
#include "installer/config_xml.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "installer/card_reader.h"
#include "installer/installer_globals.h"
#include "installer/package.h"

namespace {

// ByPrefix takes the base from the text, as strtoull does with base 0: "0x20", "040" and "32" all
// give 32.
enum class Conversion { Text, Hex, ByPrefix, Decimal };

// Children of an image element: how their text converts and how much of it
// is kept (0: all).
struct ImageField {
    const char* name;
    Conversion conversion;
    size_t kept;
};

// A name missing here is read as decimal and copied without a limit of its own, so a new
// hexadecimal element has to be added to this table.
const ImageField kImageFields[] = {
    {"fileName", Conversion::Text, 0},
    {"targetAddress", Conversion::Hex, 0},
    {"version", Conversion::Hex, 0},
    {"sizeBytesMin", Conversion::ByPrefix, 0},
    {"mountPoint", Conversion::Text, 32},
    {"hashValue", Conversion::Text, 32},
    {"zarnsha1_rsa_hashValue", Conversion::Text, 256},
    {"machi", Conversion::Hex, 0},
    {"maclo", Conversion::Hex, 0},
    {"logotype", Conversion::Hex, 0},
    {"offset", Conversion::Decimal, 0},
    {"reg5370", Conversion::Hex, 0},
    {"reg5374", Conversion::Hex, 0},
    {"reg5378", Conversion::Hex, 0},
    {"reg537c", Conversion::Hex, 0},
};

const ImageField* image_field(const char* name)
{
    for (const ImageField& f : kImageFields)
        if (strcmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

constexpr const char* kBlanks = " \t\n\r\f\v";

int number_base(Conversion c)
{
    switch (c) {
    case Conversion::Hex: return 16;
    case Conversion::ByPrefix: return 0;
    default: return 10;
    }
}

// Text of a child element; null when absent or without text.
const char* child_text(const TiXmlElement* parent, const char* name)
{
    // The returned text belongs to the document and lives no longer than it does. A null parent is
    // accepted, so callers can chain lookups without testing each step.
    if (parent == nullptr)
        return nullptr;
    const TiXmlElement* e = parent->FirstChildElement(name);
    if (e == nullptr)
        return nullptr;
    const char* text = e->GetText();
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// An installerAP option: 0 absent or empty, 1 "y", 2 any other text.
int installer_option(const TiXmlElement* package_file, const char* name, const char** text_out = nullptr)
{
    const TiXmlElement* ap = package_file != nullptr ? package_file->FirstChildElement("installerAP") : nullptr;
    const char* text = child_text(ap, name);
    if (text_out != nullptr)
        *text_out = text;
    if (text == nullptr)
        return 0;
    // Only an exact "y" gives 1; "n", "Y" and "yes" all give 2.
    return strcmp(text, "y") == 0 ? 1 : 2;
}

// The syntax version a package's info version is checked against.
constexpr const char* kSyntaxVersion = "0.0.1";

// A version text as one word: three hexadecimal fields split at '.', the
// last kept in the low byte; fewer than three fields give 0.
uint32_t syntax_version_word(const char* text)
{
    unsigned fields[3] = {};
    if (sscanf(text, "%x.%x.%x", &fields[0], &fields[1], &fields[2]) != 3)
        return 0;
    return fields[2] & 0xffu;
}

// Packages in use carry release numbers in the leading fields, so only the
// byte above the last field is compared.
bool syntax_version_supported(const char* version)
{
    uint32_t have = syntax_version_word(version);
    uint32_t want = syntax_version_word(kSyntaxVersion);
    return ((have >> 8) & 0xffu) == ((want >> 8) & 0xffu);
}

bool find_target(ConfigDocument* cfg, const char* target_name)
{
    // The first package that contains the target wins. cfg is written only on a match, both
    // pointers together, so they belong to each other.
    for (TiXmlElement* p = cfg->package_file->FirstChildElement("package"); p != nullptr;
         p = p->NextSiblingElement("package")) {
        TiXmlElement* target = p->FirstChildElement(target_name);
        if (target != nullptr) {
            cfg->package = p;
            cfg->target = target;
            return true;
        }
    }
    return false;
}

}  // namespace

int load_configuration(ConfigDocument* cfg, const char* file_name, const char* package, const char* url,
                       const char* target_name, const char* const* extra_members, size_t extra_count,
                       const char* extract_error)
{
    printf("Extract XML configuration file, %s, from %s...\n", file_name, package);
    // The description file and the caller's further members go into one command. It has to succeed
    // before parse_configuration can load the file from disk.
    std::vector<const char*> members{file_name};
    members.insert(members.end(), extra_members, extra_members + extra_count);
    char command[1024];
    if (build_extract_command(command, sizeof command, package, url, members.data(), members.size()) != 0 ||
        run_install_command(command) != 0) {
        // The message is passed as an argument to "%s", so a percent sign in it prints as itself.
        return install_error("%s\n", extract_error).text("%s", extract_error);
    }
    return parse_configuration(cfg, file_name, target_name);
}

int parse_configuration(ConfigDocument* cfg, const char* file_name, const char* target_name)
{
    printf("Loading XML configuration file, %s...\n", file_name);
    if (!cfg->doc.LoadFile(file_name))
        return install_error("Can not load configuration document, %s!\n", file_name)
            .text("Can not load configuration document, %s!", file_name);
    cfg->doc.Print();
    // package_file, package and target point into cfg->doc, so they hold only while that document
    // is kept and not reloaded. find_target uses package_file without testing it, hence the null
    // check here.
    cfg->package_file = cfg->doc.FirstChildElement("packageFile");
    if (cfg->package_file == nullptr)
        return install_error("Can not find packageFile element!\n").text("packageFile desc error!");
    if (check_config_info(cfg->package_file) != 0)
        return INSTALL_FAIL;
    if (!find_target(cfg, target_name))
        return install_error("Can not find package for %s target!\n", target_name)
            .text("No %s package in the configuration!", target_name);
    return INSTALL_OK;
}

int check_config_info(const TiXmlElement* package_file)
{
    const TiXmlElement* info = package_file != nullptr ? package_file->FirstChildElement("info") : nullptr;
    if (info == nullptr)
        return install_error("ERROR: can not find info section. (%s)\n", strerror(errno))
            .text("Config info section not found!");
    if (const char* t = child_text(info, "company"))
        printf("Company: %s\n", t);
    if (const char* t = child_text(info, "description"))
        printf("Description: %s\n", t);
    char version[16] = "";
    if (const char* t = child_text(info, "version")) {
        // At most 15 characters of the version are kept.
        snprintf(version, sizeof version, "%s", t);
        printf("Version: %s\n", version);
    }
    if (const char* t = child_text(info, "releaseDate"))
        printf("Release Date: %s\n", t);
    if (!syntax_version_supported(version))
        return install_error(">> Error! XML syntax version not support!(ver: %s)\n", kSyntaxVersion)
            .text("Version not match!");
    return INSTALL_OK;
}

TiXmlElement* find_image_by_type(TiXmlElement* target, const char* type)
{
    // Null has two causes: no image element at all, which is reported here, and no element of this
    // type, which gets no message of its own.
    TiXmlElement* image = target != nullptr ? target->FirstChildElement("image") : nullptr;
    if (image == nullptr) {
        printf("Can not find image description, %s, from flash target!\n", type);
        return nullptr;
    }
    for (; image != nullptr; image = image->NextSiblingElement("image")) {
        const char* t = image->Attribute("type");
        if (t == nullptr) {
            printf("Can not find attribute, type, for this element! Skip!\n");
            continue;
        }
        if (strcmp(t, type) == 0)
            return image;
    }
    return nullptr;
}

TiXmlElement* find_image_by_type_and_attribute(TiXmlElement* target, const char* type, const char* attribute,
                                               const char* value)
{
    TiXmlElement* image = target != nullptr ? target->FirstChildElement("image") : nullptr;
    for (; image != nullptr; image = image->NextSiblingElement("image")) {
        const char* t = image->Attribute("type");
        const char* a = image->Attribute(attribute);
        // Both attributes must be present and match; the first such image in document order is
        // returned.
        if (t != nullptr && a != nullptr && strcmp(t, type) == 0 && strcmp(a, value) == 0)
            return image;
    }
    printf("Can not find image description, %s, and attribute, %s, from flash target!\n", type, attribute);
    return nullptr;
}

TiXmlElement* find_image_by_mount_point(TiXmlElement* target, const char* type, const char* mount_point)
{
    TiXmlElement* image = target != nullptr ? target->FirstChildElement("image") : nullptr;
    for (; image != nullptr; image = image->NextSiblingElement("image")) {
        const char* t = image->Attribute("type");
        // Room for the 32 characters that image_text_copy keeps of a mountPoint, plus the
        // terminator. An argument longer than 32 characters therefore can't match, and images
        // without a mount point are skipped.
        char mount[33];
        if (t == nullptr || strcmp(t, type) != 0 || image_text_copy(image, "mountPoint", mount, sizeof mount) != 0)
            continue;
        if (strcmp(mount, mount_point) == 0)
            return image;
    }
    printf("Can not find image description, %s, and mount point, %s, from flash target!\n", type, mount_point);
    return nullptr;
}

const char* user_partition_mount_point(int kind)
{
    switch (kind) {
    case 1: return "/";
    case 2: return "/usr/local/Resource";
    case 4: return "/usr/local/etc";
    default: return "";
    }
}

uint32_t get_image_version(const TiXmlElement* image)
{
    // image_number leaves its output alone on failure, so a missing or malformed version reads as
    // 0. The text is hexadecimal: "10" gives 16.
    uint32_t version = 0;
    image_number(image, "version", &version);
    return version;
}

uint32_t get_user_partition_size(TiXmlElement* target, uint32_t erase_size)
{
    // The result is in bytes, 0 without a matching image. With an erase size of 0x20000 the floor
    // is 12 blocks, 0x180000; a sizeBytesMin of 2000000 exceeds it and is rounded up to 16 blocks,
    // 0x200000.
    TiXmlElement* image = find_image_by_type_and_attribute(target, "yaffs2", "userDefined", "y");
    if (image == nullptr)
        return 0;
    // The 64-bit product can't wrap, however large the erase size.
    uint64_t size = 12ull * erase_size;
    uint64_t wanted = 0;
    if (image_number64(image, "sizeBytesMin", &wanted) == 0) {
        if (wanted >= size)
            size = wanted;
    } else {
        printf("Can not find %s sizeBytesMin!\n", "yaffs2");
    }
    // An erase size of 0 would divide by zero, and rounding a size near the 64-bit limit would
    // wrap, so both skip this step. Rounding can itself push a size past 32 bits; the clamp below
    // catches that.
    if (erase_size != 0 && size <= UINT32_MAX)
        size = (size + erase_size - 1) / erase_size * erase_size;
    // Sizes past 32 bits stay past what any flash here holds, never wrap.
    uint32_t result = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    printf("size=0x%x\n", result);
    return result;
}

// The option getters pass the three-way answer of installer_option on unchanged, so 2 covers "n"
// as well as a misspelled value.
int get_update_userdata_option(const TiXmlElement* package_file)
{
    return installer_option(package_file, "update_userdata");
}

int get_update_etc_option(const TiXmlElement* package_file) { return installer_option(package_file, "update_etc"); }

int get_install_factory_option(const TiXmlElement* package_file)
{
    return installer_option(package_file, "install_factory");
}

int get_install_bootloader_option(const TiXmlElement* package_file)
{
    const char* text = nullptr;
    int option = installer_option(package_file, "install_bootloader", &text);
    // The log shows the raw text, which the value 2 alone would not reveal.
    if (text != nullptr)
        printf("[%s:%d] install_bootloader tag is '%s'\n", __FILE_NAME__, __LINE__, text);
    return option;
}

int checkinstallcardreader(const TiXmlElement* package_file)
{
    const TiXmlElement* ap = package_file != nullptr ? package_file->FirstChildElement("installerAP") : nullptr;
    const char* text = child_text(ap, "install_cardreader");
    if (text == nullptr)
        return 0;
    // The coding differs from installer_option: here "n" gives 2 and other text gives 1.
    if (strcmp(text, "n") == 0)
        return 2;
    long kind = strtol(text, nullptr, 10);
    // Asking also acts: type 1 starts the scan at once. The result 1 means that the tag had a text
    // other than "n", even if the type is unsupported or no reader was found.
    if (kind == 1)
        scan_card_readers(CARD_READER_PORT);
    else
        printf("Unsupported card reader type, %s!\n", text);
    return 1;
}

bool package_secure_boot(const TiXmlElement* package)
{
    const char* s = package != nullptr ? package->Attribute("secureboot") : nullptr;
    // Only an exact "y" counts; a missing element or attribute gives false.
    return s != nullptr && strcmp(s, "y") == 0;
}

// Gives the whole text by pointer; the length limits of the table apply only in image_text_copy.
const char* image_text(const TiXmlElement* image, const char* name) { return child_text(image, name); }

int image_text_copy(const TiXmlElement* image, const char* name, char* out, size_t out_size)
{
    const char* text = child_text(image, name);
    if (text == nullptr || out_size == 0)
        return -1;
    // Two limits cut the text: the element's own, then the buffer's. A 40-character hashValue in a
    // 33-byte buffer becomes 32 characters and a terminator. The return value is 0 even after a
    // cut; on -1 the buffer is untouched.
    const ImageField* field = image_field(name);
    size_t n = strlen(text);
    if (field != nullptr && field->kept != 0 && n > field->kept)
        n = field->kept;
    if (n >= out_size)
        n = out_size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
    return 0;
}

int image_number64(const TiXmlElement* image, const char* name, uint64_t* value)
{
    const char* text = child_text(image, name);
    if (text == nullptr)
        return -1;
    const ImageField* field = image_field(name);
    // Unlisted names are decimal. Base 16 takes the text with or without 0x: "801" and "0x801"
    // both give 2049.
    int base = number_base(field != nullptr ? field->conversion : Conversion::Decimal);
    // A whole number and nothing after it but blanks: "0x801junk" is no
    // address. A negative text or one past 64 bits reads as the largest
    // value: no size check lets it through.
    const char* digits = text + strspn(text, kBlanks);
    char* end = nullptr;
    // strtoull sets errno on overflow but doesn't clear it on success, so an old ERANGE would be
    // taken for a new one.
    errno = 0;
    // strtoull accepts a minus sign and wraps the number: "-5" would become 2^64 - 5. That is why
    // the sign is tested on the text itself.
    unsigned long long v = strtoull(digits, &end, base);
    // `end` still at `digits` means that no number was read; trailing blanks, such as a line break
    // before the closing tag, are accepted.
    if (end == digits || end[strspn(end, kBlanks)] != '\0') {
        printf("ERROR: %s is not a number, %s!\n", name, text);
        return -1;
    }
    *value = digits[0] == '-' || errno == ERANGE ? UINT64_MAX : uint64_t(v);
    return 0;
}

int image_number(const TiXmlElement* image, const char* name, uint32_t* value)
{
    // Reading into 64 bits first makes an oversized number visible: a targetAddress of
    // "0x100000000" is refused, where a plain cast would give 0. Negative text arrives as the
    // largest 64-bit value and is refused as well. *value changes only on success, which
    // get_image_version relies on for its default.
    uint64_t v = 0;
    if (image_number64(image, name, &v) != 0)
        return -1;
    // An address or register word that does not fit is refused, not cut.
    if (v > UINT32_MAX) {
        printf("ERROR: %s does not fit 32 bits, %s!\n", name, image_text(image, name));
        return -1;
    }
    *value = static_cast<uint32_t>(v);
    return 0;
}
