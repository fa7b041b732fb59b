#!/bin/bash
# End-to-end NAND installs that must not succeed, and the command line of
# the installer program: usage errors, a board without a target device, a
# missing package, a package without configuration.xml or with a missing
# image, a flash_erase that fails every time (and one that fails four
# times, which still completes), a nandwrite that exits 1, members that are
# no image (a kernel that is a link or whose header claims 4 GiB and 4 KiB,
# a boot-code archive that is a link, whose work folder goes with the
# failure) and a kernel name the board's tar would take for an option, an
# unsupported MTD type, and a board without the MTD character device (NOR
# install).
# The package carries the video firmware and the font, so the installs run
# with their progress screen and show the failure on the panel; the cases
# whose reason only the console can show use a package without them.
#
#   nand_fail_e2e_test.sh TOOLS_DIR OMBRELT CHECKER FLASH_TOOLS_DIR NAND_BOARD PANEL_CHECK
set -euo pipefail
tools=$1 ombrelt=$2 checker=$3 flashbin=$4 nandboard=$5 panelcheck=$6
work=$(mktemp -d /dev/shm/nand-fail-e2e.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir hostroot
source "$tools/nand/nand_lib.sh"
export WITH_AV_IMAGES=1 OMBRELT_VIDEO_BOOT=1
# The installs with the progress screen run on a board clock four times
# faster than real time: on virtual time the progress thread's one-second
# sleeps end at once, so it would redraw the panel without pause for as
# long as the install runs; at four board seconds a real second it draws
# four dots a second and sleeps in between, and the installer's wait for
# its final screen (board time) leaves a busy host two real seconds to
# draw it.
export RUN_CLOCK=real:4

make_images 0x40000
make_config
make_package pkg.tar
WITH_AV_IMAGES=0 make_package plain.tar

expect_status() {  # expect_status WANT LOG
    [ "$status" -eq "$1" ] || { tail -20 "$2"; fail "$2: exit status $status, not $1"; }
}
expect_text() {  # expect_text LOG TEXT...
    local log=$1
    shift
    for t in "$@"; do
        grep -aqF -- "$t" "$log" || { tail -20 "$log"; fail "$log lacks: $t"; }
    done
}
# failed ROOT LOG CONSOLE_LINE [ERROR_TEXT]: the install failed, said so on
# the UART, gave its reason and left no completed install on the flash.
# Without ERROR_TEXT the run had its screen: the reason is in the lower box
# of the panel, and the UART gets "error" after the progress row (unless
# the installer stopped waiting for the screen).
failed() {
    local root=$1 log=$2
    expect_status 234 "$log"
    expect_text "$log" "$3"
    if [ $# -gt 3 ]; then
        expect_text "$log" "Install fail: $4" "Can not find AV images!"
        uart_result "$log" "Install fail !" 0 > /dev/null || fail "$log: failure message on the UART"
    else
        expect_text "$log" "call EnableUI() end."
        grep -aq "Install fail: " "$log" && fail "$log: the reason on the console beside the screen"
        if screen_unfinished "$log"; then
            uart_result "$log" "Install fail !" unfinished > /dev/null || fail "$log: failure message on the UART"
        else
            uart_result "$log" "Install fail !" 1 error > /dev/null || fail "$log: failure message on the UART"
            panel "$root" "$log.panel" --error --blocks 0 ||
                { cat "$log.panel"; fail "$log: panel checker rejects the error screen"; }
        fi
    fi
    if check "$root" "$log.check"; then fail "$log: checker accepts a failed install"; fi
}

# ---- command line -----------------------------------------------------------------------
new_board b
cp pkg.tar b/pkg.tar
run_ombrelt b usage.log -x /pkg.tar
expect_status 1 usage.log
expect_text usage.log "Usage: ombrelt [-o INST____|UPGR____] [-t target_device] [-z tarlzma] filename.img" \
    "Usage: ombrelt -n Nand_address"
run_ombrelt b nopkg.log -o INST____
expect_status 1 nopkg.log
expect_text nopkg.log "Can not find package file!" "Usage: ombrelt -n Nand_address"
run_ombrelt b missing.log /mnt/usb/none.img
expect_status 234 missing.log
expect_text missing.log "Can not find package file, /mnt/usb/none.img!"
mkdir -p notarget
cp "$ombrelt" notarget/ombrelt
cp pkg.tar notarget/pkg.tar
run_ombrelt notarget notarget.log /pkg.tar
expect_status 1 notarget.log
expect_text notarget.log "ERROR: Can not find target device"

# ---- -t names the target; tool failures -----------------------------------------------
new_board erase
cp plain.tar erase/pkg.tar
mkdir -p erase/sim/tool_faults
echo -1 > erase/sim/tool_faults/flash_erase
run_ombrelt erase erase.log -t /dev/mtdblockdisc /pkg.tar
expect_text erase.log "Target device: /dev/mtdblockdisc!"
failed erase erase.log "Write linuxKernel image, attempt 5" "Erase linuxKernel image region error!"
[ "$(dd if=erase/dev/mtdblockdisc bs=1 skip=$((0x1000000)) count=8 status=none)" = "INST____" ] ||
    fail "erase failure: table not left in the INST____ state"

new_board erase4
cp pkg.tar erase4/pkg.tar
mkdir -p erase4/sim/tool_faults
echo 4 > erase4/sim/tool_faults/flash_erase
run_ombrelt erase4 erase4.log /pkg.tar
expect_status 99 erase4.log
expect_text erase4.log "Write linuxKernel image, attempt 5"
check erase4 erase4.check 2=in/vmlinux.bin || { cat erase4.check; fail "erase4: checker"; }

new_board write
cp plain.tar write/pkg.tar
mkdir -p write/sim/tool_faults
echo -1 > write/sim/tool_faults/nandwrite
run_ombrelt write write.log /pkg.tar
failed write write.log "ERROR: fail to execute command" "Write linuxKernel image error!"

# ---- package faults ----------------------------------------------------------------------
new_board noconf
tar -cf noconf/pkg.tar -C bin nandwrite flash_erase
run_ombrelt noconf noconf.log /pkg.tar
failed noconf noconf.log "Can not extract configuration file, nandwrite and flasherase!" "Extract config file failed!"
[ "$(od -An -tx1 -N8 -j$((0x1000000)) noconf/dev/mtdblockdisc | tr -d ' ')" = ffffffffffffffff ] ||
    fail "no configuration: flash touched"

new_board noimage
mkdir -p stage/package
cp in/configuration.xml stage/
cp bin/nandwrite bin/flash_erase stage/
tar -cf noimage/pkg.tar -C stage configuration.xml nandwrite flash_erase
run_ombrelt noimage noimage.log /pkg.tar
failed noimage noimage.log "Can not get kernel image size!" "Get kernel image size failed!"

# ---- members that are no image, names that are options ----------------------------------
# craft OUT CONFIG ENTRY...: a package of CONFIG as configuration.xml, the
# package's tools and the ENTRY words: NAME=FILE (a file), NAME@TARGET (a
# symbolic link), NAME:SIZE=FILE (a header claiming SIZE bytes before the
# data of FILE: the package then ends inside that member, so it comes last).
craft() {
    python3 - "$@" << 'PY'
import sys, tarfile
out, config, *entries = sys.argv[1:]
with open(out, "wb") as f:
    t = tarfile.open(fileobj=f, mode="w", format=tarfile.USTAR_FORMAT)
    t.add(config, arcname="configuration.xml")
    for name in ("nandwrite", "flash_erase", "mkyaffs2image"):
        t.add("bin/" + name, arcname=name)
    cut = None
    for e in entries:
        if "@" in e:
            name, target = e.split("@", 1)
            info = tarfile.TarInfo(name)
            info.type, info.linkname = tarfile.SYMTYPE, target
            t.addfile(info)
        elif ":" in e.rsplit("=", 1)[0]:
            cut = e
        else:
            name, path = e.rsplit("=", 1)
            t.add(path, arcname=name)
    if cut is None:
        t.close()
    else:
        head, path = cut.rsplit("=", 1)
        name, size = head.split(":")
        data = open(path, "rb").read()
        info = tarfile.TarInfo(name)
        info.size = int(size, 0)
        t.fileobj.write(info.tobuf(tarfile.USTAR_FORMAT) + data + b"\0" * (-len(data) % 512))
PY
}
others=()
for m in akernel.bin vkernel.bin audio.bin video.bin root.sqfs res.yaffs2 etc.tar.bz2; do others+=("package/$m=in/$m"); done
no_image() {  # no_image NAME ERROR_TEXT CONSOLE_LINE ENTRY...: a package that fails before its image is written
    local b=$1
    new_board "$b"
    craft "$b/pkg.tar" "${config:-in/configuration.xml}" "${others[@]}" "${@:4}"
    run_ombrelt "$b" "$b.log" /pkg.tar
    failed "$b" "$b.log" "$3" "$2"
    ! grep -aq '^command: .*| /nandwrite' "$b.log" || fail "$b: an image was written"
    [ "$(dd if="$b/dev/mtdblockdisc" bs=1 skip=$((0x1000000)) count=8 status=none)" = "INST____" ] ||
        fail "$b: table not left in the INST____ state"
}
no_image linklink "Get kernel image size failed!" "member package/vmlinux.bin is no image" \
    package/vmlinux.bin@akernel.bin
no_image bigkernel "Get kernel image size failed!" "member package/vmlinux.bin is no image" \
    package/vmlinux.bin:0x100001000=in/vmlinux.bin
hostile='--checkpoint-action=exec=touch INJECTED package/vmlinux.bin'
sed "s#<fileName>package/vmlinux.bin<#<fileName>$hostile<#" in/configuration.xml > in/hostile.xml
config=in/hostile.xml no_image hostile "Write linuxKernel image error!" "ERROR: refused member name, $hostile!" \
    "$hostile=in/vmlinux.bin"
[ ! -e hostile/INJECTED ] && [ ! -e INJECTED ] || fail "hostile name: the board's tar took it for an option"
# The boot-code archive as a link: the step refuses it before extracting.
sed 's#<nand>#<nand><image type="bootloader"><fileName>package/boot.tar</fileName></image>#;
     s#<installerAP>#<installerAP><install_bootloader>y</install_bootloader>#' in/configuration.xml > in/boot.xml
config=in/boot.xml no_image bootlink "Untar bootloader image error!" \
    "ERROR: member package/boot.tar is not a regular file!" package/boot.tar@vmlinux.bin package/vmlinux.bin=in/vmlinux.bin
# The step's work folder goes with its failure.
! compgen -G "bootlink/tmp/tar_file_tmp*" > /dev/null || fail "bootlink: the boot code's work folder was left behind"

# ---- flash types -------------------------------------------------------------------------
new_board ram 0x4000000 1
cp pkg.tar ram/pkg.tar
run_ombrelt ram ram.log /pkg.tar
failed ram ram.log "ERROR: Flash type(1) from /dev/mtddisc is not supported!"

new_board nochar
cp pkg.tar nochar/pkg.tar
rm nochar/dev/mtddisc
run_ombrelt nochar nochar.log /pkg.tar
expect_text nochar.log "WARNING: /dev/mtddisc not found."
grep -aq "Got NAND Flash device" nochar.log && fail "NAND install without its character device"
expect_status 234 nochar.log
echo "nand failure e2e: ok"
