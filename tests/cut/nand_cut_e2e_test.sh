#!/bin/bash
# Power cut at every step of a NAND install: a first install completes,
# then an install of a different package is cut at the Nth write to flash
# for every N of a set (every step boundary and a seeded sample, or every
# write when there are few). After each cut the independent checker finds
# exactly one of: the old table with every old region intact, the
# installing state ("INST____"), or the new table with every region equal
# to its image; then a fresh install of the new package on that flash
# completes and is accepted. With MODE "upgrade" the cut install is the
# upgrade form (-o UPGR____), and every cut that leaves the old table also
# leaves the kept regions (settings, user data) as they were. With MODE
# "kill" the cut install's process group gets SIGKILL as each command it
# runs starts writing to flash (every step boundary, or a seeded sample of
# them), instead of a power cut.
#
#   nand_cut_e2e_test.sh TOOLS_DIR OMBRELT CHECKER FLASH_TOOLS_DIR NAND_BOARD [MODE]
# Environment: CUT_SEED (18), CUT_SAMPLE (200), CUT_JOBS (2), CUT_STEPS (1:
# the step boundaries too, 0: the sample only).
set -euo pipefail
tools=$1 ombrelt=$2 checker=$3 flashbin=$4 nandboard=$5 mode=${6:-install}
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
flashdd=$flashbin/flash_dd
seed=${CUT_SEED:-18} sample=${CUT_SAMPLE:-200} jobs=${CUT_JOBS:-2} steps=${CUT_STEPS:-1}
work=$(mktemp -d /dev/shm/nand-cut.XXXXXX)
trap '[ -n "${CUT_KEEP:-}" ] || rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir hostroot
source "$tools/nand/nand_lib.sh"
source "$here/cut_lib.sh"
export WITH_AV_IMAGES=0
option=INST____
[ "$mode" = upgrade ] && option=UPGR____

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

# Two packages of small images that differ in every raw region.
make_images 0x40000
make_config
make_package old.tar
cp -r in old.in
for f in vmlinux.bin:0x48000 akernel.bin:0x20000 vkernel.bin:0x30000 audio.bin:0x10000 video.bin:0x20000; do
    random "in/${f%%:*}" "${f#*:}"
done
make_package new.tar

old_checks() { std_checks | sed 's#in/#old.in/#g'; }

# ---- the first install -----------------------------------------------------------------
new_board base 0x2000000
mkdir -p base/sim
cp -al flash base/sim/flash
cp old.tar base/pkg.tar
run_ombrelt base base.log -o INST____ /pkg.tar
[ "$status" -eq 99 ] || { tail -30 base.log; fail "first install: exit status $status"; }
check base base.check $(old_checks) || { cat base.check; fail "first install: checker"; }
grep '^entry.*usr/local/etc\|^entry.*userdata' base.check > kept.entries
region_of() {  # region_of CHECK_LOG MOUNT -> "OFFSET LENGTH"
    local line
    line=$(grep "mount \"$2\"" "$1" | grep '^entry' | head -1)
    echo "$(sed -n 's/.* offset \(0x[0-9a-f]*\) .*/\1/p' <<< "$line") $(sed -n 's/.* paddings \(0x[0-9a-f]*\) .*/\1/p' <<< "$line")"
}
kept_sums() {  # kept_sums ROOT: checksums of the kept regions as the first install left them
    local m
    for m in /usr/local/etc /usr/local/userdata; do
        read -r off len <<< "$(region_of base.check "$m")"
        dd if="$1/dev/mtdblockdisc" bs=131072 skip=$((off / 131072)) count=$((len / 131072)) status=none | md5sum
    done
}
kept_sums base > kept.before
cp new.tar base/pkg.tar
rm -f base/panel*.png

# ---- the writes of the cut install -------------------------------------------------------
copy_root base count
arm count 0
in_group "$tools/run-board" count /ombrelt -o "$option" /pkg.tar > count.log 2>&1 || true
total=$(writes count)
[ "$total" -gt 0 ] || fail "no write to flash counted"
# Step boundaries: the first write of every command the installer ran, and
# the last write before it.
boundaries=""
if [ "$steps" = 1 ]; then
    boundaries=$(sort -nu count/sim/power_cut.steps | while read -r b; do echo "$b $((b - 1))"; done)
fi
points=$(cut_points "$total" "$seed" "$sample" $boundaries "$total")
kind=1
if [ "$mode" = kill ]; then
    kind=2
    starts=($(sort -nu count/sim/power_cut.steps))
    if [ "$steps" = 1 ]; then
        points="${starts[*]}"
    else
        points=$(for i in $(cut_points "${#starts[@]}" "$seed" "$sample"); do echo "${starts[i - 1]}"; done)
    fi
fi
echo "writes to flash of the ${option} install: $total; seed $seed; $(wc -w <<< "$points") cut points"

# ---- one cut point -----------------------------------------------------------------------
one_point() {
    local k=$1 r=p$1 state
    rm -rf "$r"
    copy_root base "$r"
    arm "$r" "$k" "$kind"
    in_group "$tools/run-board" "$r" /ombrelt -o "$option" /pkg.tar > "$r.log" 2>&1 || true
    if ! was_cut "$r"; then
        echo "$k FAIL the power was not cut"
        return
    fi
    disarm "$r"
    if check "$r" "$r.old" $(old_checks); then
        state=old
        if [ "$option" = UPGR____ ] && ! kept_sums "$r" | cmp -s - kept.before; then
            echo "$k FAIL kept regions changed under the old table"
            return
        fi
    elif grep -q '^signature: INST____' "$r.old"; then
        state=installing
    elif check "$r" "$r.new" $(std_checks); then
        state=new
    else
        echo "$k FAIL $(grep -m1 '^signature' "$r.old"): $(grep -m1 -i 'error\|differ\|not' "$r.new" || true)"
        return
    fi
    run_ombrelt "$r" "$r.rec.log" -o INST____ /pkg.tar
    if [ "$status" -ne 99 ]; then
        echo "$k FAIL recovery install ended with $status ($state)"
        return
    fi
    if ! check "$r" "$r.rec" $(std_checks); then
        echo "$k FAIL checker rejects the recovered flash ($state)"
        return
    fi
    echo "$k $state"
    rm -rf "$r" "$r".*
}
export -f one_point copy_root arm disarm writes was_cut in_group check std_checks old_checks run_ombrelt kept_sums region_of
export tools checker flashdd option work kind

# In a seeded random order, so that a run stopped early has seen the whole range.
printf '%s\n' $points | python3 -c 'import random, sys; p = sys.stdin.read().split(); random.Random(int(sys.argv[1])).shuffle(p); print("\n".join(p))' "$seed" |
    xargs -P "$jobs" -I{} bash -c 'cd "$work" && one_point {}' > results.txt
name="NAND $option power cut"
[ "$mode" = kill ] && name="NAND $option kill"
table "$name" results.txt
