#!/bin/bash
# End-to-end NOR install: a package built from real images (squashfs root,
# jffs2 archive with the package's mkfs.jffs2, kernels, firmware files, boot
# code) is installed by the install runner inside a NOR board root; the
# flash is then read by the independent checker and the file-system tools.
# Then an upgrade that must keep the jffs2 region, a package without
# configuration_b.xml (the boot-code part is optional) and a failing install.
#
#   nor_e2e_test.sh TOOLS_DIR NOR_INSTALL_RUN NOR_FLASH_CHECK
set -euo pipefail
tools=$1
runner=$2
checker=$3
work=$(mktemp -d /dev/shm/nor-e2e.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

size=0x1000000
erase=0x10000
flash=root/dev/mtdblockdisc

random() { head -c "$(($2))" /dev/urandom > "$1"; }
# audio_kernel OUT MARK DATE: a 2 MiB audio kernel compressed with lzma,
# with the build mark the install looks for (MARK 1) and the date of the
# build it refuses (DATE 1).
audio_kernel() {
    python3 - "$2" "$3" << 'PY' | xz --format=lzma --stdout > "$1"
import sys
kernel = bytearray(0x200000)
if sys.argv[1] == "1":
    kernel[0x1D6638:0x1D6640] = bytes.fromhex("0002B53A0002A668")
if sys.argv[2] == "1":
    kernel[0x130AEC:0x130AF7] = b"Apr 15 2009"
sys.stdout.buffer.write(kernel)
PY
}

# ---- images ---------------------------------------------------------------------
mkdir -p in rootfs/etc rootfs/bin etcfs/etc
echo board > rootfs/etc/hostname
random rootfs/bin/app 20000
mksquashfs rootfs in/root.sqfs -noappend -quiet > /dev/null
echo "volume=7" > etcfs/etc/settings.conf
tar -cjf in/etc.tar.bz2 -C etcfs etc
cp /usr/sbin/mkfs.jffs2 in/mkfs.jffs2
random in/vmlinux.bin 0x300000
random in/audio.bin 0x1000
random in/video.bin 0x2000
audio_kernel in/akernel.bin 1 1  # the mark passes it, the date notwithstanding
random in/vkernel.bin 0x6000
random in/reset.bin 0x1000
random in/hw.bin 0x800
random in/bootrom.bin 0x7fc

source "$tools/nor/nor_lib.sh"
nor_configs

members=(configuration_b.xml=in/configuration_b.xml mkfs.jffs2=in/mkfs.jffs2)
for m in root.sqfs etc.tar.bz2 vmlinux.bin audio.bin video.bin akernel.bin vkernel.bin reset.bin hw.bin bootrom.bin; do
    members+=("$m=in/$m")
done

# ---- board -----------------------------------------------------------------------
mkdir root
BOARD_ROOT=$work/root "$runner" board $size $erase velmora-boot-1n
cp "$runner" root/nor-install-run
"$tools/mkpackage" root/pkg.tar in/configuration.xml "${members[@]}"

run_install() { "$tools/run-board" root /nor-install-run install /pkg.tar > "$1" 2>&1; }

# ---- fresh install ---------------------------------------------------------------------
# A work folder an earlier run left behind: nothing of it goes into the image.
mkdir -p root/jffs2/etc
echo stale > root/jffs2/etc/leftover.conf
run_install fresh.log || { tail -40 fresh.log; fail "fresh install"; }
grep -q 'reading signature string, "INST____"' fresh.log || fail "install slot not marked INST____ first"
grep -q 'reading signature string, "SCIT____"' fresh.log || fail "install slot not marked SCIT____ at the end"
"$checker" $flash 0=in/vmlinux.bin 1=in/akernel.bin 2=in/vkernel.bin 3=in/root.sqfs 6=in/audio.bin \
    7=in/video.bin $(nor_boot_checks in) --dump 3=squash.img --dump 4=jffs2.img > check.log ||
    { cat check.log; fail "checker"; }
unsquashfs -l squash.img > squash.list || fail "unsquashfs rejects the squash region"
grep -q 'etc/hostname' squash.list || fail "squash region misses etc/hostname"
jffs2dump -c jffs2.img > jffs2.dump 2>&1
grep -q 'name settings.conf' jffs2.dump || { head jffs2.dump; fail "jffs2 region lacks settings.conf"; }
grep -q 'name leftover.conf' jffs2.dump && fail "jffs2 region holds what an earlier run left"
! grep -Eqi 'wrong|crc|error' jffs2.dump || { grep -Ei 'wrong|crc|error' jffs2.dump | head; fail "jffs2dump complains"; }
[ ! -e root/jffs2.img ] && [ ! -e root/jffs2 ] || fail "jffs2 work files left behind"
grep -q 'command: unlzma /test_file.lzma' fresh.log && ! grep -q 'Fail to execute command, unlzma' fresh.log ||
    fail "the audio kernel was not decompressed for its build check"
[ -z "$(ls root | grep test_file)" ] || fail "audio build check files left behind"

# ---- upgrade -------------------------------------------------------------------------------
jffs2_line=$(grep '^slot 4:' check.log)
offset=$(sed -n 's/^slot 4: type 5 offset \(0x[0-9a-f]*\) length .* paddings \(0x[0-9a-f]*\) .*/\1/p' check.log)
paddings=$(sed -n 's/^slot 4: .* paddings \(0x[0-9a-f]*\) .*/\1/p' check.log)
[ -n "$offset" ] && [ -n "$paddings" ] || fail "no jffs2 entry"
dd if=$flash of=jffs2.before bs=4096 skip=$((offset / 4096)) count=$((paddings / 4096)) status=none
printf 'UPGR____' | dd of=$flash bs=1 seek=$((0x10FF00)) conv=notrunc status=none
random in/vmlinux.bin 0x280000
"$tools/mkpackage" root/pkg.tar in/configuration.xml "${members[@]}"
run_install upgrade.log || { tail -40 upgrade.log; fail "upgrade install"; }
grep -q 'Got option: Upgrade' upgrade.log || fail "upgrade not taken from the slot"
"$checker" $flash 0=in/vmlinux.bin 3=in/root.sqfs > check2.log || { cat check2.log; fail "checker after upgrade"; }
[ "$(grep '^slot 4:' check2.log)" = "$jffs2_line" ] || fail "jffs2 entry changed by the upgrade"
dd if=$flash of=jffs2.after bs=4096 skip=$((offset / 4096)) count=$((paddings / 4096)) status=none
cmp -s jffs2.before jffs2.after || fail "jffs2 region changed by the upgrade"

# ---- a package without configuration_b.xml: the boot-code part finds no
# description and writes nothing, the install goes on and completes ----------
mkdir root3
BOARD_ROOT=$work/root3 "$runner" board $size $erase velmora-boot-1n
cp "$runner" root3/nor-install-run
"$tools/mkpackage" root3/pkg.tar in/configuration.xml "${members[@]:1}"
"$tools/run-board" root3 /nor-install-run install /pkg.tar > noboot.log 2>&1 || { tail -40 noboot.log; fail "install without configuration_b.xml"; }
grep -q 'Can not extract configuration file!' noboot.log || fail "no configuration_b.xml: not reported"
grep -q 'Can not update boot code!' noboot.log && fail "no configuration_b.xml: the boot-code part stopped the install"
grep -q 'reading signature string, "SCIT____"' noboot.log || fail "no configuration_b.xml: install slot not SCIT____"
"$checker" root3/dev/mtdblockdisc 0=in/vmlinux.bin 1=in/akernel.bin 2=in/vkernel.bin 3=in/root.sqfs 6=in/audio.bin \
    7=in/video.bin > check4.log || { cat check4.log; fail "checker after an install without configuration_b.xml"; }

# ---- an audio kernel of the refused build: its date without the mark ------------
mv in/akernel.bin in/akernel.passed
audio_kernel in/akernel.bin 0 1
"$tools/mkpackage" root/pkg.tar in/configuration.xml "${members[@]}"
mv in/akernel.passed in/akernel.bin
if run_install rejected.log; then fail "install of a refused audio kernel succeeded"; fi
grep -q 'error="audio image check failed!"' rejected.log || { tail -20 rejected.log; fail "refused audio kernel: reason"; }
[ "$(dd if=$flash bs=1 skip=$((0x10FF00)) count=8 status=none)" = "INST____" ] || fail "slot after a refused audio kernel"
[ -z "$(ls root | grep test_file)" ] || fail "audio build check files left behind"

# ---- failing install: the images the description names are missing (the
# audio kernel size, taken first, fails) -------------------------------------
"$tools/mkpackage" root/pkg.tar in/configuration.xml configuration_b.xml=in/configuration_b.xml \
    reset.bin=in/reset.bin hw.bin=in/hw.bin bootrom.bin=in/bootrom.bin
if run_install failed.log; then fail "install without its images succeeded"; fi
grep -q 'error="Get audio image size failed!"' failed.log || { tail -20 failed.log; fail "failure reason"; }
[ "$(dd if=$flash bs=1 skip=$((0x10FF00)) count=8 status=none)" = "INST____" ] || fail "slot after failure"
if "$checker" $flash > /dev/null; then fail "checker accepts an unfinished install"; fi

# ---- an upgrade over a damaged table: nothing to keep, the install goes on as
# over an empty table and writes the jffs2 region anew ------------------------
mkdir root4
BOARD_ROOT=$work/root4 "$runner" board $size $erase velmora-boot-1n
cp "$runner" root4/nor-install-run
"$tools/mkpackage" root4/pkg.tar in/configuration.xml "${members[@]}"
"$tools/run-board" root4 /nor-install-run install /pkg.tar > r4.log 2>&1 || { tail -30 r4.log; fail "install before the damage"; }
dd if=/dev/zero of=root4/dev/mtdblockdisc bs=1 seek=$((size - 288)) count=288 conv=notrunc status=none
printf 'UPGR____' | dd of=root4/dev/mtdblockdisc bs=1 seek=$((0x10FF00)) conv=notrunc status=none
"$tools/run-board" root4 /nor-install-run install /pkg.tar > damaged.log 2>&1 || { tail -30 damaged.log; fail "upgrade over a zeroed table"; }
grep -q 'no stored jffs2 region to keep' damaged.log || fail "zeroed table: taken as a table"
"$checker" root4/dev/mtdblockdisc 3=in/root.sqfs > check5.log || { cat check5.log; fail "checker after an upgrade over a zeroed table"; }

# ---- nested jffs2 archives judged by what tar makes of them: a FIFO, a
# device, a link out of the folder; the install fails before mkfs.jffs2 ---------
for bad in fifo device link; do
    python3 - "$bad" in/bad.tar.bz2 << 'PY'
import io, sys, tarfile
kind, out = sys.argv[1], sys.argv[2]
with tarfile.open(out, "w:bz2") as t:
    f = tarfile.TarInfo("etc/settings.conf"); f.size = 2; t.addfile(f, io.BytesIO(b"x\n"))
    i = tarfile.TarInfo("etc/hwsetting.bin")
    i.type = {"fifo": tarfile.FIFOTYPE, "device": tarfile.CHRTYPE, "link": tarfile.SYMTYPE}[kind]
    if kind == "device":
        i.devmajor, i.devminor = 1, 3
    if kind == "link":
        i.linkname = "../../dev/mtdblockdisc"
    t.addfile(i)
PY
    bad_members=()
    for m in "${members[@]}"; do
        [ "$m" = etc.tar.bz2=in/etc.tar.bz2 ] && m=etc.tar.bz2=in/bad.tar.bz2
        bad_members+=("$m")
    done
    "$tools/mkpackage" root4/pkg.tar in/configuration.xml "${bad_members[@]}"
    set +e
    "$tools/run-board" root4 /nor-install-run install /pkg.tar > bad-$bad.log 2>&1
    status=$?
    set -e
    [ "$status" -ne 0 ] || fail "jffs2 archive with a $bad: installed"
    grep -q 'error="Make jffs2 img failed!"' bad-$bad.log || { tail -20 bad-$bad.log; fail "jffs2 archive with a $bad: reason"; }
    # (A device that tar may not make, outside root, fails tar itself.)
    grep -q 'ERROR: refused archive member, /jffs2/etc/hwsetting.bin' bad-$bad.log || [ "$bad" = device ] ||
        fail "jffs2 archive with a $bad: not refused"
    [ ! -e root4/jffs2 ] || fail "jffs2 archive with a $bad: work folder left"
done

# ---- split-kernel layout: the kernel's first part fills the gap after the boot
# images recorded in the parameter block, the rest lies under the table -----------
split_size=0x2200000  # the first part ends at 0xBFCFF000, offset 0x20FF000
mkdir root2
BOARD_ROOT=$work/root2 "$runner" board $split_size $erase velmora-boot-1s
cp "$runner" root2/nor-install-run
# Parameter block at 0xFF800: boot ROM at 0xBFCF0000 (0x1000 bytes), boot-code
# base 0xBFBF0000; the boot images end at 0xBFCF1000, leaving 0xE000 bytes.
le() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
put() { le "$2" | dd of=root2/dev/mtdblockdisc bs=1 seek=$((0xFF800 + $1)) conv=notrunc status=none; }
word() { od -An -tu4 -j $((0xFF800 + $1)) -N4 root2/dev/mtdblockdisc | tr -d ' '; }
put 68 0xBFBF0000
put 168 0xBFCF0000
put 172 0x1000
{
    echo "<packageFile>$info<package><flash>"
    image linuxKernel vmlinux.bin "$(target 0x80100000)"
    echo "</flash></package></packageFile>"
} > in/split.xml
for kernel_size in 0x20000 0x8000; do
    random in/vmlinux.bin $kernel_size
    "$tools/mkpackage" root2/pkg.tar in/split.xml configuration_b.xml=in/configuration_b.xml \
        vmlinux.bin=in/vmlinux.bin reset.bin=in/reset.bin hw.bin=in/hw.bin \
        bootrom.bin=in/bootrom.bin
    "$tools/run-board" root2 /nor-install-run install /pkg.tar > split.log 2>&1 || { tail -30 split.log; fail "split install"; }
    first=$((kernel_size < 0xE000 ? kernel_size : 0xE000))
    [ "$(word 48)" = "$first" ] && [ "$(word 52)" = "$((0xBFCF1000))" ] && [ "$(word 56)" = "$first" ] ||
        fail "split words $(word 48) $(word 52) $(word 56)"
    cmp -s <(dd if=root2/dev/mtdblockdisc bs=4096 skip=$(((0xBFCF1000 - 0xBDC00000) / 4096)) status=none |
             head -c $first) <(head -c $first in/vmlinux.bin) || fail "first kernel part"
    tail -c +$((first + 1)) in/vmlinux.bin > in/kernel.rest
    if [ $((kernel_size)) -gt $first ]; then
        "$checker" --no-jffs2 root2/dev/mtdblockdisc 0=in/kernel.rest > check3.log || { cat check3.log; fail "split checker"; }
    else
        "$checker" --no-jffs2 root2/dev/mtdblockdisc > check3.log || { cat check3.log; fail "split checker"; }
        grep -q '^slot 0: type 2 offset .* length 0x0 ' check3.log || fail "a kernel within the first part has no rest"
    fi
done
echo "nor install e2e: ok"
