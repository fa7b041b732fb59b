# Shared part of the power-cut and kill tests: cut points, the power-cut
# state of a board root, runs in a process group of their own, and the
# result table.

# cut_points TOTAL SEED SAMPLE BOUNDARIES...: every boundary, then SAMPLE
# cut points drawn from 1..TOTAL with the seed (all of them when TOTAL is
# not larger), sorted and without repeats.
cut_points() {
    local total=$1 seed=$2 sample=$3
    shift 3
    python3 - "$total" "$seed" "$sample" "$@" << 'PY'
import random, sys
total, seed, sample = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
points = {int(b) for b in sys.argv[4:] if 1 <= int(b) <= total}
if total <= sample:
    points.update(range(1, total + 1))
else:
    points.update(random.Random(seed).sample(range(1, total + 1), sample))
print(" ".join(str(p) for p in sorted(points)))
PY
}

# arm ROOT CUT [KIND]: the power goes at the CUT-th write to flash (0:
# count only, and every write and command start is logged), with the run's
# whole process group; KIND 2: the group is killed as that write starts
# instead (nothing of it lands); KIND 3: the group is killed as the CUT-th
# command the installer runs starts. The board's dd and shell take part.
arm() {
    mkdir -p "$1/sim"
    echo "$2 0 ${3:-1} 0 0" > "$1/sim/power_cut"
    [ "$2" != 0 ] || : > "$1/sim/power_cut.log"
    cp "$flashdd" "$1/sim/flash_dd"
    cp "$boardsh" "$1/sim/board_sh"
    cp "$(readlink -f /bin/sh)" "$1/sim/sh.real"
}
disarm() {
    rm -f "$1/sim/power_cut" "$1/sim/power_cut.steps" "$1/sim/power_cut.log" "$1/sim/flash_dd" "$1/sim/board_sh" \
        "$1/sim/sh.real"
}
# writes ROOT: the writes to flash counted so far; cut ROOT: 1 once the power went.
writes() { cut -d' ' -f2 "$1/sim/power_cut"; }
was_cut() { [ "$(cut -d' ' -f4 "$1/sim/power_cut")" = 1 ]; }

# in_group COMMAND...: runs the command as the leader of a process group of
# its own (so a power cut ends exactly that run); its exit status.
in_group() {
    set +e
    setsid --wait "$@"
    local rc=$?
    set -e
    return $rc
}

# commands_of LOG: the writes counted as each command started, one a line
# (the write log's command records).
commands_of() {
    python3 - "$1" << 'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
at = 0
while at + 40 <= len(b):
    kind, size, count = struct.unpack_from("<IIQ", b, at)
    at += 40
    if kind == 0x444d4d43:
        print(count)
    else:
        at += size
PY
}

# boot_points RESULTS: the cut points a recovery install must try beside
# the step boundaries: every "boot-torn" point (a boot image written in
# part) and the first of every stretch of "boot-mixed" points (whole boot
# images of both packages).
boot_points() {
    awk '$2 == "boot-torn" || ($2 == "boot-mixed" && last != "boot-mixed") { print $1 } { last = $2 }' "$1"
}

# seeded PICK SEED ITEMS...: PICK of the items drawn with the seed (all
# when there are not more), in their order.
seeded() {
    local pick=$1 seed=$2
    shift 2
    python3 - "$pick" "$seed" "$@" << 'PY'
import random, sys
pick, seed, items = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
chosen = set(random.Random(seed).sample(range(len(items)), min(pick, len(items))))
print(" ".join(x for i, x in enumerate(items) if i in chosen))
PY
}

# table NAME RESULTS: counts the states of the result lines ("POINT STATE"
# or "POINT FAIL reason") and prints them; fails when any failed.
table() {
    local name=$1 results=$2
    python3 - "$name" "$results" << 'PY'
import collections, sys
name, path = sys.argv[1], sys.argv[2]
lines = [l.split(None, 2) for l in open(path) if l.strip()]
counts = collections.Counter(l[1] for l in lines)
print("%s: %d cut points tried" % (name, len(lines)))
for state, n in sorted(counts.items()):
    print("  %-12s %d" % (state, n))
fails = [l for l in lines if l[1] == "FAIL"]
print("  failures     %d" % len(fails))
for l in fails[:20]:
    print("    at %s: %s" % (l[0], l[2] if len(l) > 2 else ""))
sys.exit(1 if fails else 0)
PY
}

# run_jobs FUNCTION POINTS...: FUNCTION of each point, $jobs in parallel,
# one result line each. The arrays reach the exported functions as texts.
run_jobs() {
    local f=$1
    shift
    [ $# -gt 0 ] || return 0
    printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c \
        'keep=($keep_text); commands=($commands_text); cd "$work" && '"$f"' {}'
}

# cut_mode KEY KILL_NAME CUT_NAME LABEL: one mode ($mode) of a cut test over
# the logged run count.KEY whose mode-specific set-up (option, keep, the
# logged run) the script made: the points of the mode (every command start
# for kill, else every write) judged from the write log, then the real cuts
# and the recovery installs drawn with the seed, and their three tables
# (failed=1 when one fails). The script defines judge, one_real and
# one_recovery; KILL_NAME or CUT_NAME names the tables, LABEL the run.
cut_mode() {
    local run=$1 kill_name=$2 cut_name=$3 label=$4
    total=$(writes "count.$run")
    commands=($(commands_of "count.$run/sim/power_cut.log"))
    # Step boundaries: the first write of every process that wrote and the
    # write before it, the last write before each command starts and the
    # first after, and the last write.
    boundaries=$(
        sort -nu "count.$run/sim/power_cut.steps" | while read -r b; do echo "$b $((b - 1))"; done
        for w in "${commands[@]}"; do echo "$w $((w + 1))"; done
    )
    export mode option keep_text="${keep[*]}" commands_text="${commands[*]}"
    if [ "$mode" = kill ]; then
        name=$kill_name
        # Kills as a command starts, by command number.
        for k in "${!commands[@]}"; do echo "${commands[k]} after"; done > "$mode.points"
        all=$(seq 1 "${#commands[@]}")
    else
        name=$cut_name
        seq 1 "$total" | sed 's/$/ cut/' > "$mode.points"
        all=$(seq 1 "$total")
    fi
    echo "writes to flash of $label: $total; commands run: ${#commands[@]}; seed $seed"
    judge "$mode.points" "$mode.results" || true
    if [ "$mode" = kill ]; then
        recovery=$all
    else
        # The points with a boot image or copy written in part, and the
        # first of each stretch whose boot code is of both packages, join
        # the step boundaries.
        recovery=$(cut_points "$total" "$seed" "$sample" $boundaries "$total" \
            $(boot_points "$mode.results"))
    fi
    real_points=$(seeded "$real" "$seed" $all)
    [ "$recover" = all ] || recovery=$(seeded "$recover" "$seed" $recovery)
    echo "$name: $(wc -w <<< "$real_points") real cuts, recovery installs at $(wc -w <<< "$recovery") cut points"
    run_jobs one_real $real_points > "$mode.real"
    run_jobs one_recovery $recovery > "$mode.recovered"
    table "$name (every cut point, rebuilt from the write log)" "$mode.results" || failed=1
    table "$name: real cuts equal to the rebuilt flash" "$mode.real" || failed=1
    table "$name: recovery installs" "$mode.recovered" || failed=1
}
