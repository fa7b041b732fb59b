#!/bin/bash
# Install benchmark: for packages of 16, 64 and 256 MiB (BENCH_SIZES, in
# MiB) with the same images (the root file system takes what the others
# leave), the installer program installs the package on an erased 512 MiB
# simulated board; then, in the same run, two baselines copy the same images
# to the same places of the same flash file:
#   tar + dd         tar -O of each image into dd;
#   verified         the same, then tar -O of the image again compared with
#                    cmp against the flash region dd wrote.
# Each row gives the install time, its CPU time (user + system of the whole
# board run, the installer and every tool it started: a slow machine shows
# in the time, a slow install in both), both baselines and the install's
# ratio to each, the peak memory of the install (GNU time -v: the largest
# process of the run, the installer or a tool it started), and the package
# bytes the board's dd and tar read in whole packages (passes). Every
# install must be accepted by the checker; with BENCH_MAX_PASSES set, a row
# whose passes exceed it fails the run (passes do not depend on the host's
# speed).
#
#   nand_bench.sh TOOLS_DIR OMBRELT CHECKER FLASH_TOOLS_DIR NAND_BOARD PANEL_CHECK READ_TALLY_LIB
set -euo pipefail
tools=$1 ombrelt=$2 checker=$3 flashbin=$4 nandboard=$5 tally=$7
sizes=${BENCH_SIZES:-16 64 256}
base=$(mktemp -d /dev/shm/nand-bench.XXXXXX)
trap '[ -n "${BENCH_KEEP:-}" ] || rm -rf -- "$base"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$tools/nand/nand_lib.sh"
mib=$((1 << 20))
now() { date +%s.%N; }

# Images of every row: all but the root file system have fixed sizes.
bench_images() {
    make_images $((4 * mib))
    random in/akernel.bin $((1 * mib))
    random in/vkernel.bin $((1 * mib))
    random in/audio.bin $((1 * mib))
    random in/video.bin $((2 * mib))
    random resfs/fonts/font.bin $((2 * mib))
    BOARD_ROOT=$work/hostroot "$flashbin/mkyaffs2image" resfs in/res.yaffs2 all-root > /dev/null
    make_config
}

# bench_row MIB: one row of the table on stdout.
bench_row() {
    local target=$(($1 * mib))
    work=$base/$1
    mkdir -p "$work/hostroot"
    cd "$work"
    bench_images
    make_package pkg.tar
    local rest=$((target - $(stat -c %s pkg.tar) - 256 * 1024))
    [ "$rest" -gt 0 ] || fail "the fixed images do not leave room in $1 MiB"
    random rootfs/bin/app "$rest"
    mksquashfs rootfs in/root.sqfs -noappend -quiet -noI -noD -noF > /dev/null
    make_package pkg.tar
    local size
    size=$(stat -c %s pkg.tar)

    new_board board 0x20000000
    cp pkg.tar board/pkg.tar
    mkdir -p board/sim
    cp "$tally" board/sim/read_tally.so
    head -c 8 /dev/zero > board/sim/read_tally
    local t0 t1
    t0=$(now)
    set +e
    BOARD_CLOCK=virtual SIM_READ_TALLY=/pkg.tar \
        /usr/bin/time -v -o time.txt "$tools/run-board" board /ombrelt /pkg.tar > install.log 2>&1
    status=$?
    set -e
    t1=$(now)
    [ "$status" -eq 99 ] || { tail -30 install.log >&2; fail "$1 MiB install: exit status $status"; }
    # shellcheck disable=SC2046
    check board check.log $(std_checks) || { cat check.log >&2; fail "$1 MiB: the checker rejects the install"; }
    local rss cpu tallied
    rss=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' time.txt)
    cpu=$(sed -n 's/^\s*\(User\|System\) time (seconds): //p' time.txt | paste -sd' ')
    tallied=$(od -An -t u8 board/sim/read_tally | tr -d ' ')

    # The images the install wrote, at the offsets it chose.
    local members=() type offset
    while read -r type offset; do
        case $type in
            2) m=vmlinux.bin ;; 3) m=akernel.bin ;; 4) m=vkernel.bin ;; 10) m=audio.bin ;; 11) m=video.bin ;;
            6) m=root.sqfs ;; 9) m=res.yaffs2 ;; *) continue ;;
        esac
        members+=("$m:$offset")
    done < <(sed -n 's/^entry [0-9]*: type \([0-9]*\) .* offset \(0x[0-9a-f]*\) .*Resource.*/\1 \2/p;
                    s/^entry [0-9]*: type \([0-9]*\) .* offset \(0x[0-9a-f]*\) .*mount "\/\?"$/\1 \2/p' check.log)
    [ ${#members[@]} -eq 11 ] || fail "baseline found ${#members[@]} images"
    local flash=board/dev/mtdblockdisc mo m t2 t3 t4 t5
    t2=$(now)
    for mo in "${members[@]}"; do
        m=${mo%%:*} offset=${mo#*:}
        tar -O -xf pkg.tar "package/$m" | dd of=$flash bs=2048 seek=$((offset / 2048)) conv=notrunc status=none
    done
    t3=$(now)
    for mo in "${members[@]}"; do
        m=${mo%%:*} offset=${mo#*:}
        tar -O -xf pkg.tar "package/$m" | dd of=$flash bs=2048 seek=$((offset / 2048)) conv=notrunc status=none
    done
    for mo in "${members[@]}"; do
        m=${mo%%:*} offset=${mo#*:}
        local len
        len=$(stat -c %s "in/$m")
        tar -O -xf pkg.tar "package/$m" |
            cmp -s -n "$len" - <(dd if=$flash bs=2048 skip=$((offset / 2048)) count=$(((len + 2047) / 2048)) \
                                    status=none) || fail "verified baseline: $m differs"
    done
    t4=$(now)
    /usr/bin/python3 - "$1" "$size" "$t0" "$t1" "$t2" "$t3" "$t4" "$rss" "$tallied" "${BENCH_MAX_PASSES:-0}" $cpu << 'EOF'
import sys
row, size = sys.argv[1], int(sys.argv[2])
t0, t1, t2, t3, t4 = map(float, sys.argv[3:8])
rss, read, most = int(sys.argv[8]), int(sys.argv[9]), float(sys.argv[10])
cpu = float(sys.argv[11]) + float(sys.argv[12])  # user + system
install, plain, verified = t1 - t0, t3 - t2, t4 - t3
print(f"| {row:>4} | {size / 2**20:7.1f} | {install:7.2f} | {cpu:5.2f} | {plain:6.2f} | {verified:8.2f} "
      f"| {install / plain:5.1f} | {install / verified:10.1f} | {rss / 1024:8.1f} | {read / size:6.2f} |")
if most > 0 and read / size > most:
    sys.exit(f"FAIL: {row} MiB: the install read the package {read / size:.3f} times, more than {most}")
EOF
    cd "$base"
    [ -n "${BENCH_KEEP:-}" ] || rm -rf -- "$work"
}

echo "| MiB  | package | install | CPU s | tar+dd | verified | ratio | ratio/ver. | peak MiB | passes |"
echo "|------|---------|---------|-------|--------|----------|-------|------------|----------|--------|"
for s in $sizes; do
    bench_row "$s"
done
