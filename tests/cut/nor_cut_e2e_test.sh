#!/bin/bash
# Power cut at every write of a NOR install, the NOR form of
# nand_cut_e2e_test.sh: a first install completes, then an install of a
# different package runs once uncut with its writes to flash logged, and
# the independent checker judges the flash of every cut point rebuilt from
# the log: the old table complete with every old region (every slot, the
# jffs2 one as the first install built it) and every old boot image
# intact, the install slot at 0x10FF00 holding "INST____", or the new table
# complete with every region and boot image equal to its image; never
# "TAVIRA__"/"SCIT____" over a region that differs. The boot-code region
# (slot 5) holds the reset ROM, the hardware settings and the boot ROM,
# written in place with nothing to fall back on: an installing point where
# they are whole but of both packages is a row of its own ("boot-mixed"),
# and so is one where a boot image is neither the old nor the new one
# ("boot-torn"). A few real cuts must leave the rebuilt flash byte for byte,
# and a fresh install of the new package on the flash of every step
# boundary, every boot-torn point, the first of each stretch of boot-mixed
# points and a seeded sample of cut points completes and is accepted, boot
# images included.
# MODE "upgrade": the cut install is the upgrade form, and every cut point
# leaves the jffs2 region as it was. MODE "kill":
# SIGKILL to the installer's process group as each command it runs starts.
#
#   nor_cut_e2e_test.sh TOOLS_DIR NOR_INSTALL_RUN NOR_FLASH_CHECK FLASH_TOOLS_DIR [MODE]...
# Environment as for nand_cut_e2e_test.sh: CUT_SEED, CUT_SAMPLE, CUT_RECOVER,
# CUT_REAL, CUT_JOBS.
set -euo pipefail
tools=$1 runner=$2 checker=$3 flashbin=$4
shift 4
modes=${*:-install upgrade kill}
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
flashdd=$flashbin/flash_dd boardsh=$flashbin/board_sh
seed=${CUT_SEED:-18} sample=${CUT_SAMPLE:-200} recover=${CUT_RECOVER:-all} real=${CUT_REAL:-2} jobs=${CUT_JOBS:-2}
work=$(mktemp -d /dev/shm/nor-cut.XXXXXX)
trap '[ -n "${CUT_KEEP:-}" ] || rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
source "$here/cut_lib.sh"
flash=dev/mtdblockdisc

random() { head -c "$(($2))" /dev/urandom > "$1"; }

# ---- two packages of small images that differ in every raw region -------------------
mkdir -p in rootfs/etc rootfs/bin etcfs/etc
echo board > rootfs/etc/hostname
random rootfs/bin/app 20000
mksquashfs rootfs in/root.sqfs -noappend -quiet > /dev/null
echo "volume=7" > etcfs/etc/settings.conf
tar -cjf in/etc.tar.bz2 -C etcfs etc
cp /usr/sbin/mkfs.jffs2 in/mkfs.jffs2
random_raw() {
    local f
    for f in vmlinux.bin:0x40000 audio.bin:0x1000 video.bin:0x2000 akernel.bin:0x8000 vkernel.bin:0x6000 \
        reset.bin:0x1000 hw.bin:0x800 bootrom.bin:0x7fc; do
        random "in/${f%%:*}" "${f#*:}"
    done
}
random_raw
source "$tools/nor/nor_lib.sh"
nor_configs
members() {
    local m
    echo configuration_b.xml=in/configuration_b.xml mkfs.jffs2=in/mkfs.jffs2
    for m in root.sqfs etc.tar.bz2 vmlinux.bin audio.bin video.bin akernel.bin vkernel.bin reset.bin hw.bin \
        bootrom.bin; do
        echo "$m=in/$m"
    done
}
"$tools/mkpackage" old.tar in/configuration.xml $(members)
nor_boot_checks in > /dev/null
cp -r in old.in
random_raw
"$tools/mkpackage" new.tar in/configuration.xml $(members)
nor_boot_checks in > in/boot.args
new_checks() { echo 0=in/vmlinux.bin 1=in/akernel.bin 2=in/vkernel.bin 3=in/root.sqfs 6=in/audio.bin 7=in/video.bin $(cat in/boot.args); }
old_checks() { new_checks | sed 's#in/#old.in/#g'; }
check() { "$checker" "$1/$flash" "${@:3}" > "$2"; }  # check ROOT LOG ARGS...

# copy_root FROM TO: a board root copied for one run.
copy_root() { cp -a --sparse=always "$1" "$2"; }
install_in() {  # install_in ROOT LOG [OPTIONS_WORD]: the install runner; its status in $status
    set +e
    in_group "$tools/run-board" "$1" /nor-install-run install /pkg.tar ${3:-} > "$2" 2>&1
    status=$?
    set -e
}

# ---- the first install -----------------------------------------------------------------
mkdir base
BOARD_ROOT=$work/base "$runner" board 0x1000000 0x10000 velmora-boot-1n
cp "$runner" base/nor-install-run
cp old.tar base/pkg.tar
install_in base base.log
[ "$status" -eq 0 ] || { tail -30 base.log; fail "first install: exit status $status"; }
check base base.check $(old_checks) --dump 4=old.jffs2 || { cat base.check; fail "first install: checker"; }
jffs2=$(sed -n 's/^slot 4: type 5 offset \(0x[0-9a-f]*\) length .* paddings \(0x[0-9a-f]*\) .*/\1:\2/p' base.check)
[ -n "$jffs2" ] || fail "no jffs2 entry after the first install"
cp new.tar base/pkg.tar

# ---- the uncut run, its writes logged --------------------------------------------------
word_of() { [ "$1" = UPGR ] && echo 1 || echo 0; }  # the install runner's options word
logged() {  # logged OPTION: the run of the cut install in count.OPTION, once
    local c=count.$1
    [ -d "$c" ] && return 0
    copy_root base "$c"
    arm "$c" 0
    in_group "$tools/run-board" "$c" /nor-install-run install /pkg.tar "$(word_of "$1")" > "$c.log" 2>&1 || true
    [ "$(writes "$c")" -gt 0 ] || fail "$1: no write to flash counted"
    [ -n "$(commands_of "$c/sim/power_cut.log")" ] || fail "$1: no command of the installer counted"
    # The uncut run is accepted; its jffs2 region is the new one of its cut points.
    check "$c" "$c.check" $(new_checks) --dump 4="$c.jffs2" || { cat "$c.check"; fail "$1: uncut run: checker"; }
}
judge() {  # judge POINTS RESULTS: every slot and boot image
    "$checker" --states "$work/count.$option/sim/power_cut.log" "$work/base/$flash" "$work/count.$option/$flash" \
        "$1" "$2" "${keep[@]}" --old $(old_checks) 4=old.jffs2 --new $(new_checks) 4="count.$option.jffs2"
}
point_of() {
    if [ "$mode" = kill ]; then echo "${commands[$1 - 1]} after"; else echo "$1 cut"; fi
}

one_real() {
    local k=$1 r=$mode.real$1 kind=1
    [ "$mode" = kill ] && kind=3
    copy_root base "$r"
    arm "$r" "$k" "$kind"
    in_group "$tools/run-board" "$r" /nor-install-run install /pkg.tar "$(word_of "$option")" > "$r.log" 2>&1 || true
    if ! was_cut "$r"; then
        echo "$k FAIL the run was not cut"
        return
    fi
    echo "$(point_of "$k") $r.img" > "$r.points"
    judge "$r.points" "$r.result" > /dev/null 2>&1 || true
    if cmp -s "$r/$flash" "$r.img"; then
        echo "$k same"
        rm -rf "$r" "$r".*
    else
        echo "$k FAIL the flash differs from the rebuilt one: $(cmp "$r/$flash" "$r.img" | head -1)"
    fi
}

one_recovery() {
    local k=$1 r=$mode.rec$1
    copy_root base "$r"
    echo "$(point_of "$k") $r/$flash" > "$r.points"
    judge "$r.points" "$r.result" > /dev/null 2>&1 || true
    install_in "$r" "$r.log"
    if [ "$status" -ne 0 ]; then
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
export -f one_real one_recovery judge point_of copy_root arm disarm writes was_cut in_group check new_checks \
    old_checks install_in word_of
export tools checker flashdd boardsh work flash

one_mode() {
    mode=$1 option=INST keep=()
    if [ "$mode" = upgrade ]; then
        option=UPGR
        keep=(--keep "$jffs2")
    fi
    logged "$option"
    cut_mode "$option" "NOR ${option} kill" "NOR ${option} power cut" "the ${option} install"
}

failed=0
for m in $modes; do
    one_mode "$m"
done
exit $failed
