# The package configuration of the NOR tests, sourced by their scripts.
# image TYPE FILE EXTRA and target ADDRESS print configuration elements;
# nor_configs writes in/configuration.xml (kernels, audio and video images,
# the jffs2 and squash file systems) and in/configuration_b.xml (the boot
# images inside the boot-code region, flash start 0xBED00000 here).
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
