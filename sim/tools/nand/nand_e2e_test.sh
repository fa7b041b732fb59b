#!/bin/bash
# End-to-end NAND installs with the installer program in a simulated NAND
# board root: a fresh install, an upgrade that keeps the settings and user
# partitions byte for byte, an lzma package, a package over HTTP and over
# FTP (loopback servers) and a package stored in the NAND itself (-n). Each
# flash is read by the independent checker; the squashfs root by
# unsquashfs. The packages carry the video firmware and the font, so the
# installs run with their progress screen, whose final picture the panel
# checker reads; the signed package goes without them (no screen).
#
#   nand_e2e_test.sh TOOLS_DIR OMBRELT CHECKER FLASH_TOOLS_DIR NAND_BOARD PANEL_CHECK
set -euo pipefail
tools=$1 ombrelt=$2 checker=$3 flashbin=$4 nandboard=$5 panelcheck=$6
work=$(mktemp -d /dev/shm/nand-e2e.XXXXXX)
servers=()
cleanup() {
    for p in "${servers[@]}"; do kill "$p" 2> /dev/null || true; done
    rm -rf -- "$work"
}
trap cleanup EXIT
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

make_images
make_config
make_package pkg.tar

# completed LOG SCREEN: the console of a completed install (SCREEN 1: with
# its progress screen) up to the watchdog reset.
completed() {
    local log=$1 screen=$2 row=$2 first=1
    [ "$status" -eq 99 ] || { tail -30 "$log"; fail "$log: exit status $status, not the watchdog reset"; }
    if [ "$screen" = 1 ] && screen_unfinished "$log"; then
        row=unfinished first=2
    fi
    uart_result "$log" "Install completed !" "$row" > "$log.end" || fail "$log: result on the UART"
    grep -aq 'Install fail !' "$log" && fail "$log: failure message"
    # The console's last lines follow the result at once (after the word on
    # an unfinished screen).
    [ "$first" = 1 ] || sed -n 1p "$log.end" | grep -q '^progress thread did not end within ' ||
        { cat "$log.end"; fail "$log: console end"; }
    [ "$(sed -n ${first}p "$log.end" | cut -c1-15)" = "[total time] t=" ] &&
        [ "$(sed -n "$((first + 1)),$((first + 2))p" "$log.end")" = $'rebooting...\n[board] watchdog reset' ] ||
        { cat "$log.end"; fail "$log: console end"; }
    if [ "$screen" = 1 ]; then
        grep -q 'call EnableUI() end.' "$log" || fail "$log: no progress screen set up"
        grep -q 'Can not find AV images!' "$log" && fail "$log: AV images not found"
    else
        grep -q 'Can not find AV images!' "$log" || fail "$log: no AV images message"
    fi
    return 0
}

# final_screen ROOT LOG INSTALL_LOG: the panel picture of a completed
# install: bars, field, the result in its box and no block left (the row is
# cleared), unless the installer did not wait for it; and the pictures the
# run made at its progress dots.
final_screen() {
    screen_unfinished "$3" ||
        panel "$1" "$2" --blocks 0 || { cat "$2"; fail "$2: panel checker rejects the final screen"; }
    progress_panels "$1" "$2" || fail "$2: panel checker rejects the progress screens"
}

# success ROOT LOG: a completed install with its screen, as the board, its
# console and its panel show it.
success() {
    local root=$1 log=$2
    completed "$log" 1
    final_screen "$root" "$log.panel" "$log"
    check "$root" "$log.check" $(std_checks) --dump 6=squash.img ||
        { cat "$log.check"; fail "$log: checker rejects the flash"; }
    unsquashfs -l squash.img > squash.list || fail "$log: unsquashfs rejects the root region"
    grep -q 'etc/hostname' squash.list || fail "$log: root region misses etc/hostname"
}

# ---- fresh install ---------------------------------------------------------------------
new_board fresh
cp pkg.tar fresh/pkg.tar
run_ombrelt fresh fresh.log -o INST____ /pkg.tar
success fresh fresh.log
grep -q 'Got option: Upgrade' fresh.log && fail "INST____ asked for an upgrade"
panel fresh fresh.wrong.panel --error && fail "panel checker finds an error box on the completed screen"

# ---- upgrade: a new kernel, settings and user partitions kept in place -------------------
region() {  # region ROOT LOG MOUNT OUT
    local line off pad
    line=$(grep "mount \"$3\"" "$2" | grep '^entry')
    off=$(sed -n 's/.* offset \(0x[0-9a-f]*\) .*/\1/p' <<< "$line")
    pad=$(sed -n 's/.* paddings \(0x[0-9a-f]*\) .*/\1/p' <<< "$line")
    dd if="$1/dev/mtdblockdisc" of="$4" bs=131072 skip=$((off / 131072)) count=$((pad / 131072)) status=none
}
region fresh fresh.log.check /usr/local/etc etc.before
grep '^entry.*usr/local/etc\|^entry.*userdata' fresh.log.check > kept.before
# The user partition gets a mark of its own, as a running board would.
printf 'user data' | dd of=fresh/dev/mtdblockdisc bs=1 conv=notrunc status=none \
    seek=$(( $(sed -n 's/.*offset \(0x[0-9a-f]*\) .*mount "\/usr\/local\/userdata"/\1/p' kept.before) ))
region fresh fresh.log.check /usr/local/userdata user.before
random in/vmlinux.bin 0xc0000
make_package fresh/pkg.tar
run_ombrelt fresh upgrade.log -o UPGR____x /pkg.tar
completed upgrade.log 1
final_screen fresh upgrade.panel upgrade.log
grep -q 'Got option: Upgrade' upgrade.log || fail "upgrade not taken"
grep -q 'mount point=etc partition' upgrade.log || fail "settings partition not kept"
check fresh upgrade.check 2=in/vmlinux.bin 6=in/root.sqfs || { cat upgrade.check; fail "checker after upgrade"; }
grep '^entry.*usr/local/etc\|^entry.*userdata' upgrade.check | sed 's/^entry [0-9]*//' > kept.after
sed 's/^entry [0-9]*//' kept.before | cmp -s - kept.after || fail "kept entries changed"
region fresh upgrade.check /usr/local/etc etc.after
region fresh upgrade.check /usr/local/userdata user.after
cmp -s etc.before etc.after || fail "settings region changed by the upgrade"
cmp -s user.before user.after || fail "user region changed by the upgrade"

# ---- signed package, settings kept by update_etc "n" on a fresh flash ------------------
# Without the video firmware and the font: the install runs without its screen.
make_config "<update_etc>n</update_etc>" secure
sed -i 's|<mountPoint>/</mountPoint>|&<zarnsha1_rsa_hashValue>abcdef</zarnsha1_rsa_hashValue>|' in/configuration.xml
new_board signed
WITH_AV_IMAGES=0 make_package signed/pkg.tar
make_config
run_ombrelt signed signed.log /pkg.tar
completed signed.log 0
[ -e signed/panel.png ] && fail "signed: a panel picture without a screen"
check signed signed.check 2=in/vmlinux.bin 6=in/root.sqfs || { cat signed.check; fail "signed: checker"; }
grep -q '^version: 0x21' signed.check || fail "signed: table version"
grep -q 'usr/local/etc' signed.check && fail "signed: settings partition written with update_etc n"
root_entry=$(grep -n '^entry' signed.check | grep 'mount "/"$' | sed 's/^[0-9]*:entry \([0-9]*\):.*/\1/')
parts=$(( $(sed -n 's/.*part_length: \(0x[0-9a-f]*\) .*/\1/p' signed.check) / 48 ))
[ "$(dd if=signed/dev/mtdblockdisc bs=1 skip=$((0x1000000 + 32 + 48 * parts + 320 * root_entry + 37)) count=6 status=none)" = abcdef ] ||
    fail "signed: root signature not stored"

# ---- lzma package ---------------------------------------------------------------------------
new_board lzma
make_package -z lzma/pkg.img
run_ombrelt lzma lzma.log -z tarlzma /pkg.img
grep -q 'tar -O -axf /pkg.img' lzma.log || fail "lzma tar option not used"
success lzma lzma.log

# ---- HTTP and FTP ------------------------------------------------------------------------
mkdir -p srv
make_package srv/pkg.tar
port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
http_port=$(port)
/usr/bin/python3 -m http.server "$http_port" --bind 127.0.0.1 --directory srv > http.log 2>&1 &
servers+=($!)
ftp_port=$(port)
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$ftp_port" -d srv > ftp.log 2>&1 &
servers+=($!)
# Until both servers answer, however long they take to start (a server that
# died ends the wait).
until wget -q -O /dev/null "http://127.0.0.1:$http_port/pkg.tar" && wget -q -O /dev/null "ftp://127.0.0.1:$ftp_port/pkg.tar"; do
    for p in "${servers[@]}"; do kill -0 "$p" 2> /dev/null || { cat http.log ftp.log; fail "a package server ended"; }; done
    sleep 0.2
done
for proto in http ftp; do
    p=${proto}_port
    new_board "$proto"
    run_ombrelt "$proto" "$proto.install.log" "$proto://127.0.0.1:${!p}/pkg.tar"
    grep -q "wget -T 30 -t 2 -O - $proto://127.0.0.1" "$proto.install.log" || fail "$proto: package not read with wget"
    success "$proto" "$proto.install.log"
done

# ---- package stored in the NAND ------------------------------------------------------------
WITH_INSTALLER=1 make_package pkg.tar
# The package carries the installer itself (the sanitizer build, about 60 MiB):
# the board is large enough that the regions the install writes stay clear
# of the package stored at 64 MiB.
new_board stored 0x10000000
store_package stored pkg.tar 0x4000000
run_ombrelt stored stored.log -n 4000000
grep -q 'ImageFileInNandOffset : 0x4000000' stored.log || fail "-n: offset"
success stored stored.log
echo "nand install e2e: ok"
