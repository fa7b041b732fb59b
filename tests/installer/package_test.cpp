// Package access: tar option, command forms, member rules and real
// extraction from the packages the sim builder makes.
#include <gtest/gtest.h>

#include <cstring>

#include "installer/package.h"
#include "platform/shell_quote.h"
#include "sim/storage/mtd_flash.h"
#include "tests/installer/installer_fixture.h"
#include "tests/common/console_capture.h"

namespace package_test {

namespace {

// The tests check how a package source and member names become shell command text, first by
// comparing the text and then by running it on real archives. The builders take part of their
// input from globals: g_use_lzma picks the tar option or the decompression pipe, and the
// g_package_* values switch the source to NAND. A test therefore has to set these before it builds
// a command. PackageTest wraps the three builders so that a nonzero result reads as "refused". The
// closing tests cover the two helpers that run their own command, for removing a file and
// unpacking one member.
TEST(Package, TarOptionAndDecompressionPipe)
{
    EXPECT_STREQ(tar_extract_option(0), "-xf");
    EXPECT_STREQ(tar_extract_option(1), "-axf");
    EXPECT_EQ(tar_extract_option(2), nullptr);
    EXPECT_EQ(tar_extract_option(-1), nullptr);
    // Plain packages give an empty string, not null, because null means an unknown format and
    // makes the builders refuse. The empty text is also why an uncompressed stream command ends in
    // a space.
    EXPECT_STREQ(tar_decompress_pipe(0), "");
    EXPECT_STREQ(tar_decompress_pipe(1), "| unlzma");
    EXPECT_EQ(tar_decompress_pipe(2), nullptr);
}

TEST(Package, MemberNames)
{
    struct Case {
        const char* name;
        bool ok;
    };
    // Only a whole ".." path component is refused, so "a..b" passes while "a/.." does not. A
    // leading dash is refused because tar would read it as an option. Shell characters such as ";"
    // are accepted here, since quoting deals with them when the command is built.
    const Case cases[] = {
        {"vmlinux.bin", true},   {"package/rootfs.img", true}, {"a..b", true},      {"x;touch pwned", true},
        {"..", false},           {"../etc/passwd", false},     {"a/../../b", false}, {"a/..", false},
        {"/etc/passwd", false},  {"-xf", false},               {"--to-command=sh", false},
        {"a\nb", false},         {"", false},                  {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        Printed([&] { EXPECT_EQ(valid_member_name(c.name), c.ok); });
    }
}

class PackageTest : public InstallerTest {
protected:
    // Returns void because ASSERT_EQ can only be used in such functions. A failed assertion leaves
    // this helper early, with the globals below unset, but does not by itself end the calling
    // test.
    void nand_package(uint32_t offset, uint32_t size)
    {
        // A 64 MiB device with 0x20000 (131072) byte blocks, the figure that later appears as bs=
        // in the dd command. Its name, "disc", is the ending of both device paths.
        ASSERT_EQ(sim::MtdFlash::get().install(sim::BoardProfile::nand("disc", 64u << 20, 0x20000)), 0);
        snprintf(g_mtd_block_path, sizeof g_mtd_block_path, "/dev/mtdblockdisc");
        snprintf(g_mtd_char_path, sizeof g_mtd_char_path, "/dev/mtddisc");
        g_package_in_nand = 1;
        g_package_nand_offset = offset;
        g_package_size = size;
    }

    // The command is copied into the returned string before the local buffer goes away. A nonzero
    // result gives "refused", so one string comparison covers success and failure alike.
    static std::string extract(const char* package, const char* url, std::vector<const char*> members)
    {
        char cmd[512];
        int r = build_extract_command(cmd, sizeof cmd, package, url, members.data(), members.size());
        return r == 0 ? cmd : "refused";
    }

    static std::string output(const char* package, const char* url, const char* member)
    {
        char cmd[512];
        return build_member_output_command(cmd, sizeof cmd, package, url, member) == 0 ? cmd : "refused";
    }

    static std::string stream(const char* package, const char* url)
    {
        char cmd[512];
        return build_stream_command(cmd, sizeof cmd, package, url) == 0 ? cmd : "refused";
    }
};

TEST_F(PackageTest, CommandTextsOfLocalAndUrlPackages)
{
    // With a URL, the local path passed beside it does not appear in the command. The braces
    // around wget and printf matter: without them the pipe would bind to printf alone and tar
    // would never get the download. Sending the message to stderr keeps it out of the archive
    // stream.
    const char* url = "http://10.0.0.2/pkg.img";
    // The download is bounded and says when it fails.
    const std::string get = "{ wget -T 30 -t 2 -O - http://10.0.0.2/pkg.img || printf 'ERROR: fail to download "
                            "%s!\\n' http://10.0.0.2/pkg.img >&2; }";
    struct Case {
        int lzma;
        const char* url;
        std::string extract;
        std::string output;
        std::string stream;
    };
    const Case cases[] = {
        {0, nullptr, "tar -xf /mnt/usb/pkg.img configuration.xml nandwrite",
         "tar -O -xf /mnt/usb/pkg.img vmlinux.bin", "dd if=/mnt/usb/pkg.img "},
        {1, nullptr, "tar -axf /mnt/usb/pkg.img configuration.xml nandwrite",
         "tar -O -axf /mnt/usb/pkg.img vmlinux.bin", "dd if=/mnt/usb/pkg.img | unlzma"},
        {0, url, get + " | tar -xf - configuration.xml nandwrite", get + " | tar -O -xf - vmlinux.bin", get + " "},
        {1, url, get + " | tar -axf - configuration.xml nandwrite", get + " | tar -O -axf - vmlinux.bin",
         get + " | unlzma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extract);
        g_use_lzma = c.lzma;
        EXPECT_EQ(extract("/mnt/usb/pkg.img", c.url, {"configuration.xml", "nandwrite"}), c.extract);
        EXPECT_EQ(output("/mnt/usb/pkg.img", c.url, "vmlinux.bin"), c.output);
        EXPECT_EQ(stream("/mnt/usb/pkg.img", c.url), c.stream);
    }
}

TEST_F(PackageTest, CommandTextsOfANandResidentPackage)
{
    // The byte offset and size become whole 131072-byte blocks: 0x1a00000 / 131072 = 208 for skip,
    // and 0x50000 / 131072 = 2.5, rounded up to count=3. Rounding down would cut off the end of
    // the package.
    nand_package(0x1a00000, 0x50000);
    const char* dd = "dd if=/dev/mtdblockdisc bs=131072 skip=208 count=3";
    for (int lzma : {0, 1}) {
        g_use_lzma = lzma;
        std::string opt = tar_extract_option(lzma);
        // The NAND source wins over a URL.
        EXPECT_EQ(extract("ignored", "http://h/p", {"configuration.xml"}),
                  std::string(dd) + " | tar " + opt + " - configuration.xml");
        EXPECT_EQ(output("ignored", nullptr, "ombrelt"), std::string(dd) + " | tar -O " + opt + " - ombrelt");
        EXPECT_EQ(stream("ignored", nullptr), std::string(dd) + " " + tar_decompress_pipe(lzma));
    }
}

TEST_F(PackageTest, RefusedInputsBuildNoCommand)
{
    ConsoleCapture console;
    // One bad member refuses the whole command, even when the others are valid.
    EXPECT_EQ(extract("pkg", nullptr, {"configuration.xml", "../x"}), "refused");
    EXPECT_EQ(output("pkg", nullptr, "-O"), "refused");
    // A format outside 0 and 1 has neither a tar option nor a pipe, so both kinds of builder must
    // refuse.
    g_use_lzma = 2;
    EXPECT_EQ(extract("pkg", nullptr, {"a"}), "refused");
    EXPECT_EQ(stream("pkg", nullptr), "refused");
    // Back to a valid format, so that the next refusal can only come from the NAND source.
    g_use_lzma = 0;
    // A NAND package whose geometry cannot be read.
    g_package_in_nand = 1;
    EXPECT_EQ(extract("pkg", nullptr, {"a"}), "refused");
    g_package_in_nand = 0;
    // A command that would be cut.
    char small[24];
    const char* members[] = {"configuration.xml"};
    // "tar -xf pkg.tar configuration.xml" needs 33 characters and a terminator, more than the 24
    // bytes given. The buffer comes back empty, so no partial command is left to run.
    EXPECT_EQ(build_extract_command(small, sizeof small, "pkg.tar", nullptr, members, 1), -22);
    EXPECT_STREQ(small, "");
    console.End();
}

TEST_F(PackageTest, OutsideTextIsQuoted)
{
    EXPECT_EQ(extract("/mnt/usb/my pkg;reboot.img", nullptr, {"x;touch pwned", "a$(id)"}),
              "tar -xf '/mnt/usb/my pkg;reboot.img' 'x;touch pwned' 'a$(id)'");
    // A single quote cannot be escaped inside single quotes, so the text closes the quotes, adds
    // an escaped quote and opens them again.
    EXPECT_EQ(stream("/mnt/it's.img", nullptr), "dd if='/mnt/it'\\''s.img' ");
    // The URL occurs twice, for wget and for the message, and both need quotes or "&" would split
    // the command. It reaches printf as an argument to %s, so a percent sign in it is not read as
    // a format.
    EXPECT_EQ(output(nullptr, "http://h/p?a=1&b=2", "m"),
              "{ wget -T 30 -t 2 -O - 'http://h/p?a=1&b=2' || printf 'ERROR: fail to download %s!\\n' "
              "'http://h/p?a=1&b=2' >&2; } | tar -O -xf - m");
}

TEST_F(PackageTest, RealExtractionFromPlainAndLzmaPackages)
{
    write_file("config.xml", "<packageFile><info><version>0.0.1</version></info></packageFile>");
    write_file("kernel.src", "kernel bytes");
    // The last argument pairs a member name with the file that supplies its content. The first
    // file is stored as configuration.xml, whatever its name on disk.
    make_package("pkg.tar", false, "config.xml", "vmlinux.bin=kernel.src");
    make_package("pkg.lzma", true, "config.xml", "vmlinux.bin=kernel.src");
    for (int lzma : {0, 1}) {
        SCOPED_TRACE(lzma);
        g_use_lzma = lzma;
        const char* package = lzma ? "pkg.lzma" : "pkg.tar";
        // Without this, the second pass could succeed on the file extracted by the first.
        std::filesystem::remove("vmlinux.bin");
        char cmd[512];
        const char* members[] = {"vmlinux.bin"};
        ASSERT_EQ(build_extract_command(cmd, sizeof cmd, package, nullptr, members, 1), 0);
        EXPECT_NE(Printed([&] { EXPECT_EQ(run_install_command(cmd), 0); }).find(std::string("command: ") + cmd + "\n"),
                  std::string::npos);
        EXPECT_EQ(read_file("vmlinux.bin"), "kernel bytes");

        ASSERT_EQ(build_member_output_command(cmd, sizeof cmd, package, nullptr, "configuration.xml"), 0);
        std::string to_file = std::string(cmd) + " > out.xml";
        Printed([&] { EXPECT_EQ(run_install_command(to_file.c_str()), 0); });
        EXPECT_EQ(read_file("out.xml"), read_file("config.xml"));

        ASSERT_EQ(build_stream_command(cmd, sizeof cmd, package, nullptr), 0);
        // The stream command already decompresses, so the same plain tar listing works for both
        // formats.
        std::string listing = std::string(cmd) + " | tar -tf - > list.txt";
        Printed([&] { EXPECT_EQ(run_install_command(listing.c_str()), 0); });
        EXPECT_EQ(read_file("list.txt"), "configuration.xml\nvmlinux.bin\n");
    }
}

TEST_F(PackageTest, ShellCharactersInPathsAndNamesRunNothing)
{
    write_file("config.xml", "<packageFile/>");
    write_file("data.src", "data");
    make_package("x;touch pwned", false, "config.xml", "'y;touch pwned2=data.src'");
    char cmd[512];
    const char* members[] = {"y;touch pwned2"};
    ASSERT_EQ(build_extract_command(cmd, sizeof cmd, "x;touch pwned", nullptr, members, 1), 0);
    ConsoleCapture console;
    EXPECT_EQ(run_install_command(cmd), 0);
    ASSERT_EQ(build_member_output_command(cmd, sizeof cmd, nullptr, "http://127.0.0.1:1/p;touch pwned3", "m"), 0);
    // The exit status is left unchecked; what counts is that no file named pwned3 appears.
    run_install_command(cmd);
    console.End();
    EXPECT_EQ(read_file("y;touch pwned2"), "data");
    EXPECT_FALSE(exists("pwned"));
    EXPECT_FALSE(exists("pwned2"));
    EXPECT_FALSE(exists("pwned3"));
}

TEST_F(PackageTest, NandResidentPackageExtractsInsideTheBoardRoot)
{
    write_file("config.xml", "<packageFile/>");
    write_file("kernel.src", "kernel from nand");
    make_package("pkg.lzma", true, "config.xml", "vmlinux.bin=kernel.src");
    std::string pkg = read_file("pkg.lzma");
    const uint32_t offset = 0x60000;
    // 0x60000 is three blocks of 131072 bytes, so the package starts on a block boundary, as dd's
    // skip requires.
    nand_package(offset, uint32_t(pkg.size()));
    {
        // Opening for both reading and writing neither creates nor truncates the file, so the
        // device must be installed first and the bytes around the package stay as they are.
        std::fstream flash(host("/dev/mtdblockdisc"), std::ios::in | std::ios::out | std::ios::binary);
        flash.seekp(offset);
        flash.write(pkg.data(), std::streamsize(pkg.size()));
    }
    g_use_lzma = 1;
    char cmd[512];
    ASSERT_EQ(build_member_output_command(cmd, sizeof cmd, nullptr, nullptr, "vmlinux.bin"), 0);
    // The command is quoted once more as a whole, because the outer shell must hand it to the
    // inner sh -c as a single argument.
    std::string in_board = shell_quote((std::string("cd /tmp && ") + cmd + " > kernel").c_str());
    std::string run = "'" + tools_dir() + "/run-board' '" + root_ + "' /bin/sh -c " + in_board;
    Printed([&] { EXPECT_EQ(run_install_command(run.c_str()), 0); });
    EXPECT_EQ(read_file(host("/tmp/kernel")), "kernel from nand");
}

TEST_F(PackageTest, RemoveFile)
{
    write_file("old;file", "x");
    // This file is a decoy: an unquoted "rm -f old;file" would delete it instead of the intended
    // one.
    write_file("old", "keep");
    std::string out = capture_stdout([] { EXPECT_EQ(remove_file("old;file"), 0); });
    // rfind with position 0 matches only at the start, so this checks a prefix and allows further
    // output after it.
    EXPECT_EQ(out.rfind("Removing old;file...\ncommand: rm -f 'old;file'\n", 0), 0u);
    EXPECT_FALSE(exists("old;file"));
    EXPECT_TRUE(exists("old"));
    // Too long for the 128-byte command: refused, nothing removed.
    std::string longname(130, 'a');
    write_file(longname, "x");
    capture_stdout([&] { EXPECT_EQ(remove_file(longname.c_str()), -1); });
    EXPECT_TRUE(exists(longname));
}

TEST_F(PackageTest, UntarMember)
{
    write_file("config.xml", "<packageFile/>");
    write_file("kernel.src", "12345");
    make_package("pkg.tar", false, "config.xml", "vmlinux.bin=kernel.src");
    // tar -C needs an existing directory and does not create one.
    std::filesystem::create_directory("out");
    char path[64];
    struct stat st = {};
    // On success the result is the caller's own path buffer, and st describes the unpacked file.
    std::string out = capture_stdout(
        [&] { EXPECT_EQ(untar_member("out", "pkg.tar", "vmlinux.bin", path, sizeof path, &st), path); });
    EXPECT_STREQ(path, "out/vmlinux.bin");
    EXPECT_EQ(st.st_size, 5);
    EXPECT_NE(out.find("command: tar xvf pkg.tar -C out vmlinux.bin\n"), std::string::npos);

    out = capture_stdout(
        [&] { EXPECT_EQ(untar_member("out", "pkg.tar", "absent", path, sizeof path, &st), nullptr); });
    EXPECT_NE(out.find("Can not execute command, tar xvf pkg.tar -C out absent!\n"), std::string::npos);

    // A null directory is "/": a stand-in tar that writes nothing shows the
    // command and the out path, and the missing file is reported.
    write_file("fakebin/tar", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions("fakebin/tar", std::filesystem::perms::owner_all);
    // The fake tar comes first in PATH and exits with 0, so the failure must come from the later
    // stat and not from the command.
    setenv("PATH", (work_ + "/fakebin:" + old_path_).c_str(), 1);
    out = capture_stdout([&] {
        EXPECT_EQ(untar_member(nullptr, "pkg.tar", "no-such-member.bin", path, sizeof path, &st), nullptr);
    });
    // The directory "/" and the joining slash give two slashes. The path is filled in even though
    // the call returns null.
    EXPECT_STREQ(path, "//no-such-member.bin");
    EXPECT_NE(out.find("command: tar xvf pkg.tar -C / no-such-member.bin\n"), std::string::npos);
    EXPECT_NE(out.find("Can not stat //no-such-member.bin!\n"), std::string::npos);

    // An out path that does not fit is refused before anything runs.
    char tiny[8];
    // "out/vmlinux.bin" takes 16 bytes with its terminator, and the buffer has 8.
    capture_stdout([&] { EXPECT_EQ(untar_member("out", "pkg.tar", "vmlinux.bin", tiny, sizeof tiny, &st), nullptr); });
}

}  // namespace

}  // namespace package_test
