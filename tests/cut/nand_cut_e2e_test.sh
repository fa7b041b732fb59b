#!/bin/bash
# Power cut at every write of a NAND install: a first install completes,
# then an install of a different package runs once uncut with its writes
# to flash logged. The flash after a cut at write N is the flash before it
# plus the logged writes 1..N-1 plus the first half of write N, so the
# independent checker judges every cut point from the log in one process:
# it must find exactly one of the old table with every old region intact,
# the installing state ("INST____"), or the new table with every region
# equal to its image. A few cuts are real (the run's process group ends at
# the cut), and their flash must equal the rebuilt one byte for byte. Then a
# fresh install of the new package on the flash of every step boundary and
# of a seeded sample of cut points completes and is accepted.
# With MODE "upgrade" the cut install is the upgrade form (-o UPGR____), and
# every cut point leaves the kept regions (settings, user data) as they
# were, data and spare bytes, whatever the table shows. With MODE
# "kill" the installer's process group gets SIGKILL as each command it runs
# starts (the board's shell counts them), instead of a power cut.
# MODE "boot" cuts the install of a package with boot code (a bootloader
# image, install_bootloader "y") on a board whose NAND the boot-code writer
# reaches through the controller, with boot code in the boot area from the
# factory (a boot-code-only install of the old package while the board
# booted from serial flash) and from a first install of the old package.
# The checker also judges the copies of the three boot images in the boot
# area: "old" and "new" hold only old or new copies; an installing point
# whose copies are all whole but of both packages is "boot-mixed", one with
# a copy that is neither beside whole ones "boot-torn", and a point that
# leaves an image without a whole copy fails. MODE "boot-bad" does the same
# with factory bad blocks in the boot area, a block that will not erase and
# a page that will not program during the cut install.
#
#   nand_cut_e2e_test.sh TOOLS_DIR OMBRELT CHECKER FLASH_TOOLS_DIR NAND_BOARD [MODE]...
# The modes "install", "upgrade" and "kill" (the default) share the first
# install, and "install" and "kill" the logged run.
# Environment: CUT_SEED (18); CUT_SAMPLE (200): sampled cut points for the
# recovery installs beside the step boundaries; CUT_RECOVER ("all"; or N: at
# most N recovery installs, drawn with the seed from those); CUT_REAL (2):
# real cuts; CUT_JOBS (2).
set -euo pipefail
tools=$1 ombrelt=$2 checker=$3 flashbin=$4 nandboard=$5
shift 5
modes=${*:-install upgrade kill}
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
flashdd=$flashbin/flash_dd boardsh=$flashbin/board_sh
seed=${CUT_SEED:-18} sample=${CUT_SAMPLE:-200} recover=${CUT_RECOVER:-all} real=${CUT_REAL:-2} jobs=${CUT_JOBS:-2}
work=$(mktemp -d /dev/shm/nand-cut.XXXXXX)
trap '[ -n "${CUT_KEEP:-}" ] || rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir hostroot
source "$tools/nand/nand_lib.sh"
source "$here/cut_lib.sh"
export WITH_AV_IMAGES=0

# The package's flash tools start the board's own copies (/sim/flash), so
# that the package stays small: every install streams it several times.
mkdir -p bin flash
for t in nandwrite flash_erase mkyaffs2image; do
    printf '#!/bin/sh\nexec /sim/flash/%s "$@"\n' "$t" > "bin/$t"
    chmod +x "bin/$t"
    cp "$flashbin/$t" "flash/$t"
done
# copy_root FROM TO: a board root copied for one run; the programs are
# hard links of the originals.
copy_root() {
    local e
    mkdir "$2"
    for e in "$1"/* "$1"/.[!.]*; do
        [ -e "$e" ] || continue
        case ${e##*/} in
        sim | ombrelt) ;;
        *) cp -a --sparse=always "$e" "$2/" ;;
        esac
    done
    mkdir -p "$2/sim"
    for e in "$1"/sim/*; do
        [ "${e##*/}" = flash ] || cp -a "$e" "$2/sim/"
    done
    ln "$1/ombrelt" "$2/ombrelt"
    cp -al "$work/flash" "$2/sim/flash"
}

# What the flash must hold before (old_checks) and after (new_checks) the
# cut install of a mode: the regions of the images, and in the boot modes
# the copies of the boot images, as the first install and the uncut run
# left them.
new_checks() {
    case $mode in
    boot*) echo 2=boot.new/vmlinux.bin 6=boot.new/root.sqfs --boot 0x23="$mode.new.hw" --boot 0x79="$mode.new.code" \
           --boot 0x80="$mode.new.data" ;;
    *) std_checks ;;
    esac
}
old_checks() {
    case $mode in
    boot*) new_checks | sed 's#boot\.new/#boot.old/#g; s#\.new\.#.old.#g' ;;
    *) std_checks | sed 's#in/#old.in/#g' ;;
    esac
}

# ---- the first install -----------------------------------------------------------------
region_of() {  # region_of CHECK_LOG MOUNT -> "OFFSET:LENGTH"
    local line
    line=$(grep "mount \"$2\"" "$1" | grep '^entry' | head -1)
    echo "$(sed -n 's/.* offset \(0x[0-9a-f]*\) .*/\1/p' <<< "$line"):$(sed -n 's/.* paddings \(0x[0-9a-f]*\) .*/\1/p' <<< "$line")"
}
# std_base: two packages of small images that differ in every raw region,
# and the first install of the old one in "base" (the kept regions of the
# upgrade in $kept), once.
kept=()
std_base() {
    [ -d base ] && return 0
    make_images 0x40000
    make_config
    make_package old.tar
    cp -r in old.in
    for f in vmlinux.bin:0x48000 akernel.bin:0x20000 vkernel.bin:0x30000 audio.bin:0x10000 video.bin:0x20000; do
        random "in/${f%%:*}" "${f#*:}"
    done
    make_package new.tar
    new_board base 0x2000000
    mkdir -p base/sim
    cp -al flash base/sim/flash
    cp old.tar base/pkg.tar
    run_ombrelt base base.log -o INST____ /pkg.tar
    [ "$status" -eq 99 ] || { tail -30 base.log; fail "first install: exit status $status"; }
    check base base.check $(old_checks) || { cat base.check; fail "first install: checker"; }
    local m r
    for m in /usr/local/etc /usr/local/userdata; do
        r=$(region_of base.check "$m")
        [ "$r" != ":" ] || fail "no region for $m after the first install"
        kept+=(--keep "$r")
    done
    cp new.tar base/pkg.tar
    rm -f base/panel*.png
}

# boot_packages: boot.old.tar and boot.new.tar, packages with boot code, a
# kernel and a squashfs root that differ in every image (files in
# boot.old/ and boot.new/), once.
boot_packages() {
    [ -d boot.new ] && return 0
    local v
    boot_config boot.xml
    for v in old new; do
        mkdir -p "boot.$v" "boot.$v.root/etc"
        make_bootcode "boot.$v/boot.tar"
        random "boot.$v/vmlinux.bin" 0x30000
        echo "board $v" > "boot.$v.root/etc/hostname"
        mksquashfs "boot.$v.root" "boot.$v/root.sqfs" -noappend -quiet > /dev/null
        "$tools/mkpackage" "boot.$v.tar" boot.xml nandwrite=bin/nandwrite flash_erase=bin/flash_erase \
            package/boot.tar="boot.$v/boot.tar" package/vmlinux.bin="boot.$v/vmlinux.bin" \
            package/root.sqfs="boot.$v/root.sqfs"
    done
}

# boot_base MODE: the board of a boot mode in MODE.base with its boot code
# from the factory and the first install of boot.old.tar; the copies it
# holds in MODE.old.{hw,code,data}. Its chip (row K9F1G08U0B of the boot-code
# writer's table, 128 KiB blocks) has factory bad blocks 5 and 9 with
# "boot-bad", and the cut install then meets a block that will not erase
# (4, the second hardware-settings copy) and a page that will not program
# (the first of block 10, the second boot-code copy).
boot_base() {
    local b=$1.base bad=()
    boot_packages
    [ "$1" = boot-bad ] && bad=(--bad 5,9)
    new_board "$b" 0x2000000 "" --chip ecf100954000 "${bad[@]}"
    mkdir -p "$b/sim" "$b/sys/velmora_boards"
    cp -al flash "$b/sim/flash"
    cp boot.old.tar "$b/pkg.tar"
    echo "boot_flash=spi_nor" > "$b/sys/velmora_boards/system_parameters"
    run_ombrelt "$b" "$b.factory.log" -o INST____ /pkg.tar
    [ "$status" -eq 99 ] || { tail -30 "$b.factory.log"; fail "$1: factory boot code: exit status $status"; }
    rm "$b/sys/velmora_boards/system_parameters"
    run_ombrelt "$b" "$b.log" -o INST____ /pkg.tar
    [ "$status" -eq 99 ] || { tail -30 "$b.log"; fail "$1: first install: exit status $status"; }
    check "$b" "$b.check" 2=boot.old/vmlinux.bin 6=boot.old/root.sqfs --dump-boot 0x23="$1.old.hw" \
        --dump-boot 0x79="$1.old.code" --dump-boot 0x80="$1.old.data" || { cat "$b.check"; fail "$1: first install: checker"; }
    check_boot_copies boot.old/boot.tar.d "$1.old" || fail "$1: first install: boot copies"
    [ "$1" = boot-bad ] && printf 'fail_erase 4 1\nfail_program %d 1\n' $((10 * 64)) >> "$b/sim/nand_chip"
    cp boot.new.tar "$b/pkg.tar"
    rm -f "$b"/panel*.png
}

# ---- the uncut run, its writes logged --------------------------------------------------
# logged KEY OPTION: the run of the cut install of $base in count.KEY, once;
# its boot copies in $mode.new.{hw,code,data} in the boot modes.
logged() {
    local c=count.$1
    [ -d "$c" ] && return 0
    copy_root "$base" "$c"
    arm "$c" 0
    in_group "$tools/run-board" "$c" /ombrelt -o "$2" /pkg.tar > "$c.log" 2>&1 || true
    [ "$(writes "$c")" -gt 0 ] || fail "$1: no write to flash counted"
    [ -n "$(commands_of "$c/sim/power_cut.log")" ] || fail "$1: no command of the installer counted"
    case $mode in
    boot*)
        check "$c" "$c.check" 2=boot.new/vmlinux.bin 6=boot.new/root.sqfs --dump-boot 0x23="$mode.new.hw" \
            --dump-boot 0x79="$mode.new.code" --dump-boot 0x80="$mode.new.data" ||
            { cat "$c.check"; fail "$1: uncut run: checker"; }
        check_boot_copies boot.new/boot.tar.d "$mode.new" || fail "$1: uncut run: boot copies"
        ;;
    esac
}

# A point is "N cut" (power cut at write N) or "W after" (kill as a command
# starts, after W writes). judge POINTS RESULTS: the checker on the flash of
# every point, rebuilt from the log.
judge() {
    "$checker" --states "$work/count.$key/sim/power_cut.log" "$work/$base/dev/mtdblockdisc" \
        "$work/count.$key/dev/mtdblockdisc" "$1" "$2" \
        "${keep[@]}" --old $(old_checks) --new $(new_checks)
}
# point_of K: the point of cut K (a write number; with "kill" a command's).
point_of() {
    if [ "$mode" = kill ]; then echo "${commands[$1 - 1]} after"; else echo "$1 cut"; fi
}

# ---- real cuts: the flash equals the rebuilt one ------------------------------------------
one_real() {
    local k=$1 r=$mode.real$1 kind=1
    [ "$mode" = kill ] && kind=3
    copy_root "$base" "$r"
    arm "$r" "$k" "$kind"
    in_group "$tools/run-board" "$r" /ombrelt -o "$option" /pkg.tar > "$r.log" 2>&1 || true
    if ! was_cut "$r"; then
        echo "$k FAIL the run was not cut"
        return
    fi
    echo "$(point_of "$k") $r.img" > "$r.points"
    judge "$r.points" "$r.result" > /dev/null 2>&1 || true
    if cmp -s "$r/dev/mtdblockdisc" "$r.img" && cmp -s "$r/dev/mtdblockdisc.oob" "$r.img.oob"; then
        echo "$k same"
        rm -rf "$r" "$r".*
    else
        echo "$k FAIL the flash differs from the rebuilt one: $(cmp "$r/dev/mtdblockdisc" "$r.img" | head -1)" \
            "$(cmp "$r/dev/mtdblockdisc.oob" "$r.img.oob" | head -1)"
    fi
}

# ---- recovery installs on the flash of a cut point -----------------------------------------
one_recovery() {
    local k=$1 r=$mode.rec$1
    copy_root "$base" "$r"
    echo "$(point_of "$k") $r/dev/mtdblockdisc" > "$r.points"
    judge "$r.points" "$r.result" > /dev/null 2>&1 || true
    run_ombrelt "$r" "$r.log" -o INST____ /pkg.tar
    if [ "$status" -ne 99 ]; then
        echo "$k FAIL recovery install ended with $status ($(cut -d' ' -f2- "$r.result"))"
        return
    fi
    if ! check "$r" "$r.check" $(new_checks); then
        echo "$k FAIL checker rejects the recovered flash ($(cut -d' ' -f2- "$r.result"))"
        return
    fi
    echo "$k recovered"
    rm -rf "$r" "$r".*
}
export -f one_real one_recovery judge point_of copy_root arm disarm writes was_cut in_group check std_checks old_checks \
    new_checks run_ombrelt
export tools checker flashdd boardsh work

# ---- one mode -------------------------------------------------------------------------
one_mode() {
    mode=$1 option=INST____ keep=() base=base key=INST____
    case $mode in
    install | kill) std_base ;;
    upgrade)
        std_base
        option=UPGR____ key=UPGR____
        keep=("${kept[@]}")
        ;;
    boot | boot-bad)
        base=$mode.base key=$mode
        boot_base "$mode"
        ;;
    *) fail "unknown mode $mode" ;;
    esac
    logged "$key" "$option"
    export base key
    local cut_name="NAND $option power cut"
    [ "$mode" = boot ] && cut_name="NAND $option power cut, boot code"
    [ "$mode" = boot-bad ] && cut_name="NAND $option power cut, boot code and bad blocks"
    cut_mode "$key" "NAND $option kill" "$cut_name" "the ${option} install ($mode)"
}

failed=0
for m in $modes; do
    one_mode "$m"
done
exit $failed
