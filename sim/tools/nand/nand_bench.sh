#!/bin/bash
# Install benchmark: for packages of 16, 64 and 256 MiB (BENCH_SIZES, in
# MiB) with the same images (the root file system takes what the others
# leave), the installer program installs the package on an erased 512 MiB
# simulated board, against what a user would do instead on an erased board
# of the same kind: copy the same images to the same places of the flash
# file and check them:
#   tar + dd         tar -O of each image into dd;
#   verified         the same, then tar -O of the image again compared with
#                    cmp against the flash region dd wrote.
# Each row times BENCH_PAIRS (5) interleaved pairs of an install and the
# verified copy (the install first in odd pairs, the copy first in even
# ones), each on a fresh erased board, after one install not counted that
# finds the images' places (a smoke run takes them from its one pair's
# install); every install must be accepted by the checker
# and every copy must compare equal. The row gives the medians of the
# install time, its CPU time (user + system of the whole board run, the
# installer and every tool it started: a slow machine shows in the time, a
# slow install in both) and the baselines, the median of the pairs' ratios
# to each baseline with the spread (lowest and highest) of the ratios to the
# verified copy, the peak memory of the install (GNU time -v: the largest
# process of the run, the installer or a tool it started), and the package
# bytes the board's dd and tar read in whole packages (passes).
# The run fails when a row's median ratio to the verified copy passes its
# bound (BENCH_BOUND, "MIB=RATIO,...": 2.5 at 16 MiB, where the fixed costs
# weigh, 2.0 at 64 and 256 MiB), or, with BENCH_MAX_PASSES set, when a
# row's passes exceed it (passes do not depend on the host's speed). With
# BENCH_SMOKE=1 (the test run) each row has one pair and no time bound.
#
#   nand_bench.sh TOOLS_DIR OMBRELT CHECKER FLASH_TOOLS_DIR NAND_BOARD PANEL_CHECK READ_TALLY_LIB
set -euo pipefail
tools=$1 ombrelt=$2 checker=$3 flashbin=$4 nandboard=$5 tally=$7
sizes=${BENCH_SIZES:-16 64 256}
smoke=${BENCH_SMOKE:-0}
pairs=${BENCH_PAIRS:-5}
[ "$smoke" = 1 ] && pairs=1
bounds=${BENCH_BOUND:-16=2.5,64=2.0,256=2.0}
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

# bench_board ROOT: an erased 512 MiB board holding the package and the
# package read counter.
bench_board() {
    new_board "$1" 0x20000000
    cp pkg.tar "$1/pkg.tar"
    mkdir -p "$1/sim"
    cp "$tally" "$1/sim/read_tally.so"
    head -c 8 /dev/zero > "$1/sim/read_tally"
}

# install ROOT: the installer on the board, accepted by the checker; its
# wall seconds, CPU seconds, peak KiB and package bytes read in $result.
install() {
    local t0 t1 status
    t0=$(now)
    set +e
    BOARD_CLOCK=virtual SIM_READ_TALLY=/pkg.tar \
        /usr/bin/time -v -o "$1.time" "$tools/run-board" "$1" /ombrelt /pkg.tar > "$1.log" 2>&1
    status=$?
    set -e
    t1=$(now)
    [ "$status" -eq 99 ] || { tail -30 "$1.log" >&2; fail "$row MiB install: exit status $status"; }
    # shellcheck disable=SC2046
    check "$1" "$1.check" $(std_checks) || { cat "$1.check" >&2; fail "$row MiB: the checker rejects the install"; }
    result="$t0 $t1 $(sed -n 's/^\s*\(User\|System\) time (seconds): //p' "$1.time" | paste -sd' ')"
    result="$result $(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1.time")"
    result="$result $(od -An -t u8 "$1/sim/read_tally" | tr -d ' ')"
}

# places CHECK_LOG: the images an install wrote, as MEMBER:OFFSET words.
places() {
    local type offset m
    while read -r type offset; do
        case $type in
            2) m=vmlinux.bin ;; 3) m=akernel.bin ;; 4) m=vkernel.bin ;; 10) m=audio.bin ;; 11) m=video.bin ;;
            6) m=root.sqfs ;; 9) m=res.yaffs2 ;; *) continue ;;
        esac
        echo "$m:$offset"
    done < <(sed -n 's/^entry [0-9]*: type \([0-9]*\) .* offset \(0x[0-9a-f]*\) .*Resource.*/\1 \2/p;
                    s/^entry [0-9]*: type \([0-9]*\) .* offset \(0x[0-9a-f]*\) .*mount "\/\?"$/\1 \2/p' "$1")
}

# copy FLASH: tar + dd of every image to its place; its seconds in $result.
copy() {
    local t0 mo m
    t0=$(now)
    for mo in "${members[@]}"; do
        m=${mo%%:*}
        tar -O -xf pkg.tar "package/$m" | dd of="$1" bs=2048 seek=$((${mo#*:} / 2048)) conv=notrunc status=none
    done
    result="$t0 $(now)"
}

# verified FLASH: the copy, then every image read again from the package and
# compared with its region; its seconds in $result.
verified() {
    local t0 mo m offset len
    t0=$(now)
    for mo in "${members[@]}"; do
        m=${mo%%:*}
        tar -O -xf pkg.tar "package/$m" | dd of="$1" bs=2048 seek=$((${mo#*:} / 2048)) conv=notrunc status=none
    done
    for mo in "${members[@]}"; do
        m=${mo%%:*} offset=${mo#*:}
        len=$(stat -c %s "in/$m")
        tar -O -xf pkg.tar "package/$m" |
            cmp -s -n "$len" - <(dd if="$1" bs=2048 skip=$((offset / 2048)) count=$(((len + 2047) / 2048)) \
                                    status=none) || fail "verified baseline: $m differs"
    done
    result="$t0 $(now)"
}

# bench_row MIB: one row of the table on stdout.
bench_row() {
    row=$1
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

    # The images' places, from an install not counted (in a smoke run, from
    # the first pair's install, which comes first).
    members=()
    if [ "$smoke" != 1 ]; then
        bench_board first
        install first
        mapfile -t members < <(places first.check)
        rm -rf first
    fi
    local i times=()
    for ((i = 1; i <= pairs; i++)); do
        bench_board board
        bench_board copy
        local installed copied checked
        if ((i % 2 == 1)); then
            install board
            installed=$result
            [ ${#members[@]} -gt 0 ] || mapfile -t members < <(places board.check)
            [ ${#members[@]} -eq 11 ] || fail "baseline found ${#members[@]} images"
            verified copy/dev/mtdblockdisc
            checked=$result
        else
            verified copy/dev/mtdblockdisc
            checked=$result
            install board
            installed=$result
        fi
        rm -rf copy
        bench_board copy
        copy copy/dev/mtdblockdisc
        copied=$result
        times+=("$installed $copied $checked")
        rm -rf board copy
    done
    local verdict=0
    /usr/bin/python3 - "$1" "$(stat -c %s pkg.tar)" "$bounds" "$smoke" "${BENCH_MAX_PASSES:-0}" "${times[@]}" << 'EOF' ||
import statistics, sys
row, size, bounds, smoke, most = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "1", float(sys.argv[5])
bound = dict(b.split("=") for b in bounds.split(",") if b).get(row)
pairs = []
for words in sys.argv[6:]:
    t0, t1, user, system, rss, read, c0, c1, v0, v1 = map(float, words.split())
    pairs.append({"install": t1 - t0, "cpu": user + system, "rss": rss, "read": read,
                  "plain": c1 - c0, "verified": v1 - v0})
median = lambda key: statistics.median(p[key] for p in pairs)
to_plain = statistics.median(p["install"] / p["plain"] for p in pairs)
to_verified = [p["install"] / p["verified"] for p in pairs]
ratio = statistics.median(to_verified)
read = max(p["read"] for p in pairs)
print(f"| {row:>4} | {size / 2**20:7.1f} | {median('install'):7.2f} | {median('cpu'):5.2f} | {median('plain'):6.2f} "
      f"| {median('verified'):8.2f} | {to_plain:5.1f} | {ratio:10.2f} | {min(to_verified):4.2f}-{max(to_verified):4.2f} "
      f"| {bound or '-':>5} | {max(p['rss'] for p in pairs) / 1024:8.1f} | {read / size:6.2f} |")
if most > 0 and read / size > most:
    sys.exit(f"FAIL: {row} MiB: the install read the package {read / size:.3f} times, more than {most}")
if not smoke and bound is not None and ratio > float(bound):
    sys.exit(f"FAIL: {row} MiB: the install takes {ratio:.2f} times the verified copy, more than {bound}")
EOF
        verdict=1
    cd "$base"
    [ -n "${BENCH_KEEP:-}" ] || rm -rf -- "$work"
    return $verdict
}

echo "| MiB  | package | install | CPU s | tar+dd | verified | ratio | ratio/ver. | spread    | bound | peak MiB | passes |"
echo "|------|---------|---------|-------|--------|----------|-------|------------|-----------|-------|----------|--------|"
status=0
for s in $sizes; do
    bench_row "$s" || status=1
done
exit $status
