# The package configuration of the NOR tests, sourced by their scripts.
# image TYPE FILE EXTRA and target ADDRESS print configuration elements;
# nor_configs writes in/configuration.xml (kernels, audio and video images,
# the jffs2 and squash file systems) and in/configuration_b.xml (the boot
# images inside the boot-code region, flash start 0xBED00000 here: the
# reset ROM at offset 0, the hardware settings at 0x10000, the boot ROM
# after them); nor_boot_checks DIR prints the checker's arguments for the
# boot images of DIR's reset.bin, hw.bin and bootrom.bin as the boot
# loader finds them on flash.
info='<info><version>0.0.1</version></info>'
image() { echo "<image type=\"$1\"><fileName>$2</fileName>$3</image>"; }
target() { echo "<targetAddress>$1</targetAddress>"; }
nor_configs() {
    {
        echo "<packageFile>$info<package><flash>"
        image linuxKernel vmlinux.bin "$(target 0x80100000)<version>0x10</version>"
        image audioFile audio.bin "$(target 0x81000000)"
        image videoFile video.bin "$(target 0x82000000)"
        image audioKernel akernel.bin "$(target 0x81800000)"
        image videoKernel vkernel.bin "$(target 0x83000000)"
        image jffs2 etc.tar.bz2 "<sizeBytesMin>0x80000</sizeBytesMin>"
        image squash root.sqfs ""
        echo "</flash></package></packageFile>"
    } > in/configuration.xml
    {
        echo "<packageFile>$info<package><flash>"
        image resetrom reset.bin "$(target 0xBED00000)"
        image hwsetting hw.bin "$(target 0xBED10000)"
        image bootrom bootrom.bin "<machi>0x00e04c</machi><maclo>68ab12</maclo>"
        echo "</flash></package></packageFile>"
    } > in/configuration_b.xml
}

# nor_boot_checks DIR: "@OFFSET=FILE" arguments of the boot images, made in
# DIR/boot/ as the flash holds them: the reset ROM with every 32-bit word in
# the other byte order, the hardware settings with the boot ROM's size in
# their 0xB1000FEC record (when there is one), the boot ROM after its
# 32-bit size word; and "@@0x10000=FILE", the hardware settings as first
# written, before their size.
nor_boot_checks() {
    python3 - "$1" << 'PY'
import os, struct, sys
d = sys.argv[1]
read = lambda n: open(os.path.join(d, n), "rb").read()
reset, hw, bootrom = read("reset.bin"), bytearray(read("hw.bin")), read("bootrom.bin")
out = os.path.join(d, "boot")
os.makedirs(out, exist_ok=True)
swapped = b"".join(reset[i:i + 4][::-1] for i in range(0, len(reset), 4))
for i in range(len(hw) // 8):
    if struct.unpack_from("<I", hw, 8 * i)[0] == 0xB1000FEC:
        struct.pack_into("<I", hw, 8 * i + 4, len(bootrom))
        break
images = ((0, "reset.img", swapped), (0x10000, "hw.img", bytes(hw)),
          (0x10000 + len(hw), "bootrom.img", struct.pack("<I", len(bootrom)) + bootrom))
for offset, name, data in images:
    open(os.path.join(out, name), "wb").write(data)
# The hardware settings are written as they come, then get the size.
open(os.path.join(out, "hw.raw"), "wb").write(read("hw.bin"))
print(" ".join("@0x%x=%s" % (o, os.path.join(out, n)) for o, n, _ in images),
      "@@0x10000=%s" % os.path.join(out, "hw.raw"))
PY
}
