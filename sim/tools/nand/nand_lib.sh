# Shared part of the NAND end-to-end scripts: sample images, the package
# description, package building, boards and installer runs.
#
# Needs: tools (sim/tools), ombrelt, checker, flashbin (folder of nandwrite,
# flash_erase, mkyaffs2image), nandboard; work (the current folder); for
# `panel`, panelcheck.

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
    # The screen's text is ASCII: a small font keeps every pass over the
    # package short.
    "$flashbin/../mkmbf/mkmbf" /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf in/uEGBK.mbf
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

# make_bootcode OUT: the boot-code archive of a package (random hardware
# settings, boot code and rescue images with their checksum files, and the
# build definitions) in OUT, its files in OUT.d/.
make_bootcode() {
    local d=$1.d
    rm -rf "$d"
    mkdir -p "$d"
    random "$d/hwsetting.bin" 0x600
    random "$d/boot_target.bin" 0x3000
    random "$d/rescue.bin" 0x2000
    printf '#define Param_MAC_hi 0x00E04C\n#define Param_MAC_lo 0x68AB12\n' > "$d/project_config.h"
    python3 - "$d" << 'PY'
import os, sys, zlib
d = sys.argv[1]
for name in ("hwsetting.bin", "boot_target.bin", "rescue.bin"):
    crc = zlib.crc32(open(os.path.join(d, name), "rb").read()) & 0xffffffff
    open(os.path.join(d, name + ".txt"), "w").write("%08x\n" % crc)
PY
    tar -cf "$1" -C "$d" hwsetting.bin hwsetting.bin.txt boot_target.bin boot_target.bin.txt rescue.bin \
        rescue.bin.txt project_config.h
}

# boot_config OUT: configuration.xml of a package with boot code
# (package/boot.tar, install_bootloader "y"), the Linux kernel and a squashfs
# root.
boot_config() {
    {
        echo "<packageFile><info><version>0.0.1</version></info>"
        echo "<installerAP><install_bootloader>y</install_bootloader></installerAP><package><nand>"
        echo "<image type=\"bootloader\"><fileName>package/boot.tar</fileName></image>"
        echo "<image type=\"linuxKernel\"><fileName>package/vmlinux.bin</fileName><targetAddress>0x80100000</targetAddress></image>"
        echo "<image type=\"squash\"><fileName>package/root.sqfs</fileName><mountPoint>/</mountPoint></image>"
        echo "</nand></package></packageFile>"
    } > "$1"
}

# check_boot_copies FILES COPIES: the boot copies dumped from a flash
# (COPIES.hw, .code, .data: the checker's --dump-boot of 0x23, 0x79, 0x80)
# hold the boot-code files of FILES (make_bootcode's folder) as the writer
# lays them out: the hardware settings (their 0xB801A610 record, when there
# is one, carrying the boot code's size), the boot code after its 32-bit
# size word, the rescue image after the 928-byte parameter block (flash
# type 206 in its first word); the rest of the last page 0xFF.
check_boot_copies() {
    python3 - "$1" "$2" << 'PY'
import struct, sys
files, copies = sys.argv[1], sys.argv[2]
read = lambda p: open(p, "rb").read()
hw, code, rescue = read(files + "/hwsetting.bin"), read(files + "/boot_target.bin"), read(files + "/rescue.bin")
patched = bytearray(hw)
w = 0
while w < len(hw) // 4:
    word = struct.unpack_from("<I", hw, 4 * w)[0]
    if word == 0xB801A610:
        struct.pack_into("<I", patched, 4 * w + 4, len(code))
        break
    w += 3 if word & 3 in (1, 2) else 2
def padded(b, page=2048):
    return b + b"\xff" * (-len(b) % page)
data = read(copies + ".data")
problems = []
if read(copies + ".hw") != padded(bytes(patched)):
    problems.append("hardware settings")
if read(copies + ".code") != padded(struct.pack("<I", len(code)) + code):
    problems.append("boot code")
if struct.unpack_from("<I", data)[0] != 206 or data[928:] != padded(data[:928] + rescue)[928:]:
    problems.append("parameter block and rescue")
if problems:
    sys.exit("boot copies in %s: %s differ from %s" % (copies, ", ".join(problems), files))
PY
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

# new_board ROOT [SIZE [TYPE [NAND_BOARD_OPTION]...]]: an erased NAND board
# (TYPE "" for the default; the options name its chip and bad blocks).
new_board() {
    rm -rf "$1"
    mkdir -p "$1"
    BOARD_ROOT=$1 "$nandboard" "${2:-0x4000000}" 0x20000 0x800 64 ${3:-} "${@:4}" > /dev/null
    cp "$ombrelt" "$1/ombrelt"
}

# The progress dots whose panel pictures a run asks for.
panel_dots="1 2 6"

# run_ombrelt ROOT LOG ARGS...: the installer in the board root; its exit
# status in $status. A run that showed its screen leaves the panel picture
# in ROOT/panel.png, and the picture at each of the progress dots of
# $panel_dots it reached in ROOT/panel-dot<N>.png (the pictures of an
# earlier run are removed first). The board clock is RUN_CLOCK (virtual by
# default).
run_ombrelt() {
    local root=$1 log=$2
    shift 2
    rm -f -- "$root"/panel.png "$root"/panel-dot*.png
    set +e
    BOARD_CLOCK=${RUN_CLOCK:-virtual} BOARD_PANEL_PNG=/panel.png BOARD_PANEL_PNG_DOT="$panel_dots" \
        "$tools/run-board" "$root" /ombrelt "$@" > "$log" 2>&1
    status=$?
    set -e
}

# panel ROOT LOG [ARGS]: the panel checker on the picture the run left.
panel() {
    local root=$1 log=$2
    shift 2
    "$panelcheck" "$root/panel.png" "$@" > "$log" 2>&1
}

# progress_panels ROOT LOG: after the run, each picture it made at a dot of
# $panel_dots shows the blocks of the seconds before that dot. How many
# dots a run draws depends on how long it takes, so a dot the run did not
# reach has no picture, and neither has any dot after it.
progress_panels() {
    local dot missing=
    for dot in $panel_dots; do
        if [ ! -e "$1/panel-dot$dot.png" ]; then
            missing=$dot
            continue
        fi
        [ -z "$missing" ] || { echo "a picture at dot $dot but none at dot $missing"; return 1; }
        "$panelcheck" "$1/panel-dot$dot.png" --blocks $((dot - 1)) > "$2.dot$dot" 2>&1 ||
            { cat "$2.dot$dot"; echo "the picture at dot $dot"; return 1; }
    done
    return 0
}

# screen_unfinished LOG: the installer stopped waiting for its progress
# thread before the thread had drawn its final screen. The bound is board
# time, which runs on while a busy host draws slowly: the final picture and
# the end of the progress row are then whatever the thread had made.
screen_unfinished() {
    grep -aq '^progress thread did not end within ' "$1"
}

# uart_result LOG MESSAGE SCREEN [AFTER]: the installer's result message
# (NUL padded to 20 bytes, CR LF) is on the UART once; with SCREEN 1 the
# progress thread's last bytes (dots, the row's CR LF, then AFTER) mix with
# it in any order, as the two threads write at the same time; so may the
# lines of its panel power-up. SCREEN "unfinished": as 1, but the row need
# not be complete. Prints the log's lines after both, without the
# sanitizers' notes.
uart_result() {
    /usr/bin/python3 - "$@" << 'PY'
import re, sys
log, message = sys.argv[1], sys.argv[2].encode()
screen, unfinished = sys.argv[3] in ('1', 'unfinished'), sys.argv[3] == 'unfinished'
after = sys.argv[4].encode() if len(sys.argv) > 4 else b''
out = open(log, 'rb').read()
# Sanitizer builds add notes of their own on standard error.
out = re.sub(rb'(==[0-9]+==|False positive error reports|For details see)[^\n]*\n', b'', out)
if screen:
    out = re.sub(rb'\[pcbMgr\][^\n]*\n', b'', out)
text = message.ljust(20, b'\0') + b'\r\n'
row = b'\r\n' + after if screen else b''
progress = set(b'.' + row)

def merge(at):
    """Where the message and the row's end, mixed from `at` on, both end."""
    states = {(0, 0)}
    for k in range(at, len(out) + 1):
        if any(i == len(text) and (j == len(row) or unfinished) for i, j in states):
            return k
        if k == len(out):
            return None
        b, states, old = out[k], set(), states
        for i, j in old:
            if i < len(text) and text[i] == b:
                states.add((i + 1, j))
            if j < len(row) and row[j] == b:
                states.add((i, j + 1))
            if screen and j == 0 and b == ord('.'):
                states.add((i, j))
        if not states:
            return None

ends = []
for m in re.finditer(re.escape(text[:1]), out):
    first = m.start()
    while screen and first > 0 and out[first - 1] in progress:
        first -= 1
    found = [e for e in (merge(a) for a in range(first, m.start() + 1)) if e is not None]
    if found:
        ends.append(min(found))
assert len(ends) == 1, '%s: result message %r on the UART %d times' % (log, text, len(ends))
end = ends[0]
# What the row still wrote at once after an unfinished screen's message.
while unfinished and end < len(out) and out[end] in progress:
    end += 1
for line in out[end:].split(b'\n'):
    line = line.strip(b'\r')
    if line:
        sys.stdout.buffer.write(line + b'\n')
PY
}

# store_package ROOT PACKAGE OFFSET: PACKAGE stored in the board's NAND as
# -n reads it: its size (32-bit, little-endian) 4096 bytes before OFFSET,
# its bytes from OFFSET (a whole number of erase blocks).
store_package() {
    local size
    size=$(stat -c %s "$2")
    /usr/bin/python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<I', $size))" |
        dd of="$1/dev/mtdblockdisc" bs=1 seek=$(($3 - 4096)) conv=notrunc status=none
    dd if="$2" of="$1/dev/mtdblockdisc" bs=131072 seek=$(($3 / 131072)) conv=notrunc status=none
}

# entry_of CHECK_LOG MOUNT: the number of the firmware entry of the
# partition mounted at MOUNT in a checker's report.
entry_of() {
    sed -n "s|^entry \([0-9]*\):.* mount \"$2\"\$|\1|p" "$1"
}

# set_entry FLASH ENTRY FIELD VALUE [stale]: firmware entry ENTRY of the
# table at 0x1000000 gets VALUE in FIELD (offset, length or paddings), the
# table's checksum made to match unless "stale".
set_entry() {
    /usr/bin/python3 - "$@" << 'PY'
import struct, sys
path, entry, field, value = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4], 0)
stale = len(sys.argv) > 5 and sys.argv[5] == "stale"
t = 0x1000000
with open(path, "r+b") as f:
    f.seek(t)
    table = bytearray(f.read(4096))
    part_bytes = struct.unpack_from(">I", table, 24)[0]
    size = 32 if table[12] == 1 else 320
    at = 32 + part_bytes + entry * size + {"offset": 10, "length": 14, "paddings": 18}[field]
    struct.pack_into(">I", table, at, value)
    if not stale:
        entry_bytes = struct.unpack_from(">I", table, 28)[0]
        struct.pack_into(">I", table, 8, (sum(table[12:32]) + sum(table[32:32 + part_bytes + entry_bytes])) & 0xffffffff)
    f.seek(t)
    f.write(table)
PY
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
