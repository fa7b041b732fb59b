# Shared part of the NAND end-to-end scripts: sample images, the package
# description, package building, boards and installer runs.
#
# Needs: tools (sim/tools), ombrelt, checker, flashbin (folder of nandwrite,
# flash_erase, mkyaffs2image), nandboard; work (the current folder).

random() { head -c "$(($2))" /dev/urandom > "$1"; }

# Sample images in in/: kernels, firmware files, a squashfs root, a yaffs2
# Resource image and the settings archive built on the board.
make_images() {
    local kernel=${1:-0x100000}
    mkdir -p in rootfs/etc rootfs/bin resfs/fonts etcfs/corlumen
    echo board > rootfs/etc/hostname
    random rootfs/bin/app 30000
    mksquashfs rootfs in/root.sqfs -noappend -quiet > /dev/null
    random resfs/fonts/font.bin 5000
    echo "picture" > resfs/logo.txt
    BOARD_ROOT=$work/hostroot "$flashbin/mkyaffs2image" resfs in/res.yaffs2 all-root > /dev/null
    echo "volume=7" > etcfs/corlumen/settings.conf
    tar -cjf in/etc.tar.bz2 -C etcfs .
    random in/vmlinux.bin "$kernel"
    random in/akernel.bin 0x20000
    random in/vkernel.bin 0x30000
    random in/audio.bin 0x10000
    random in/video.bin 0x20000
    [ "${WITH_AV_IMAGES:-0}" = 1 ] && make_av_images
    return 0
}

# With WITH_AV_IMAGES=1 the package also carries the video firmware image
# the simulated video CPU starts ("OMBVFW01",
# big-endian payload size and byte sum, payload) and the package font.
make_av_images() {
    random in/vfw.payload 0x8000
    python3 - in/vfw.payload in/video_firmware.install.bin <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(b"OMBVFW01" + struct.pack(">II", len(data), sum(data) & 0xffffffff) + data)
PY
    "$flashbin/../mkmbf/mkmbf" /usr/share/fonts/truetype/wqy/wqy-microhei.ttc in/uEGBK.mbf
}

# configuration.xml for the sample images. $1: extra installerAP options,
# $2: "secure" for a signed package.
make_config() {
    local ap=${1:-} secure=${2:-}
    local attr=""
    [ "$secure" = secure ] && attr=' secureboot="y"'
    image() { echo "<image type=\"$1\"><fileName>$2</fileName>$3</image>"; }
    {
        echo "<packageFile><info><version>0.0.1</version></info><installerAP>$ap</installerAP>"
        echo "<package$attr><nand>"
        image linuxKernel package/vmlinux.bin "<targetAddress>0x80100000</targetAddress><version>0x10</version>"
        image audioKernel package/akernel.bin "<targetAddress>0x81800000</targetAddress>"
        image videoKernel package/vkernel.bin "<targetAddress>0x83000000</targetAddress>"
        image audioFile package/audio.bin "<targetAddress>0x81000000</targetAddress>"
        image videoFile package/video.bin "<targetAddress>0x82000000</targetAddress>"
        image squash package/root.sqfs "<mountPoint>/</mountPoint>"
        image yaffs2 package/res.yaffs2 "<mountPoint>/usr/local/Resource</mountPoint><sizeBytesMin>0x100000</sizeBytesMin>"
        image yaffs2 package/etc.tar.bz2 "<mountPoint>/usr/local/etc</mountPoint><sizeBytesMin>0x200000</sizeBytesMin>"
        echo '<image type="yaffs2" userDefined="y"><mountPoint>/usr/local/userdata</mountPoint><sizeBytesMin>0x180000</sizeBytesMin></image>'
        echo "</nand></package></packageFile>"
    } > in/configuration.xml
}

# make_package [-z] OUTPUT [CONFIG]: the sample package with the flash tools
# (and, with WITH_INSTALLER=1, the installer itself).
make_package() {
    local z=()
    if [ "$1" = "-z" ]; then z=(-z); shift; fi
    local out=$1 config=${2:-in/configuration.xml}
    local t
    mkdir -p bin
    for t in nandwrite flash_erase mkyaffs2image; do
        [ -e "bin/$t" ] || strip -g -o "bin/$t" "$flashbin/$t"
    done
    local m=(nandwrite=bin/nandwrite flash_erase=bin/flash_erase mkyaffs2image=bin/mkyaffs2image)
    if [ "${WITH_INSTALLER:-0}" = 1 ]; then
        [ -e bin/ombrelt ] || strip -g -o bin/ombrelt "$ombrelt"
        m+=(ombrelt=bin/ombrelt)
    fi
    for f in vmlinux.bin akernel.bin vkernel.bin audio.bin video.bin root.sqfs res.yaffs2 etc.tar.bz2; do
        m+=("package/$f=in/$f")
    done
    if [ "${WITH_AV_IMAGES:-0}" = 1 ]; then
        m+=(video_firmware.install.bin=in/video_firmware.install.bin uEGBK.mbf=in/uEGBK.mbf)
    fi
    "$tools/mkpackage" "${z[@]}" "$out" "$config" "${m[@]}"
}

# new_board ROOT [SIZE [TYPE]]: an erased NAND board.
new_board() {
    rm -rf "$1"
    mkdir -p "$1"
    BOARD_ROOT=$1 "$nandboard" "${2:-0x4000000}" 0x20000 0x800 64 ${3:-} > /dev/null
    cp "$ombrelt" "$1/ombrelt"
}

# run_ombrelt ROOT LOG ARGS...: the installer in the board root; its exit
# status in $status.
run_ombrelt() {
    local root=$1 log=$2
    shift 2
    set +e
    BOARD_CLOCK=virtual "$tools/run-board" "$root" /ombrelt "$@" > "$log" 2>&1
    status=$?
    set -e
}

# check ROOT LOG [ARGS]: the checker on the board's flash.
check() {
    local root=$1 log=$2
    shift 2
    "$checker" "$root/dev/mtdblockdisc" "$@" > "$log"
}

std_checks() {
    echo 2=in/vmlinux.bin 3=in/akernel.bin 4=in/vkernel.bin 10=in/audio.bin 11=in/video.bin 6=in/root.sqfs \
         --yaffs 9./usr/local/Resource=resfs --yaffs 9./usr/local/etc=etcfs --erased 9./usr/local/userdata
}
