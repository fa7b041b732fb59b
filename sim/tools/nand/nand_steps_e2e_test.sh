#!/bin/bash
# End-to-end NAND installs of the image steps' particulars, each in a
# simulated NAND board root and read by the independent checker:
# - a signed package: every kernel, firmware file and file system carries
#   its signature, signed length and kind in the table;
# - the settings partition built on the board from the live settings: its
#   region and place are settled before the live partition is unmounted,
#   a settings partition without room is refused before anything of it is
#   touched, and a built image larger than its region is not written;
# - a table of an unknown version: an upgrade over it is refused with the
#   flash untouched (its old entries cannot be located), a fresh install
#   over it writes a version-1 table;
# - the checker, without expectations, refuses an image entry at the
#   remapping reserve's start and bytes written into the reserve;
# - an upgrade over a table whose kept user entry lies outside the flash or
#   over the images the upgrade writes is refused with the flash untouched;
# - a settings size request that no flash can hold (sizeBytesMin -1, or
#   within one erase block of 2^64) fails with its "No space" line, nothing
#   written into the reserve;
# - a package stored in NAND where the install writes (the table's block,
#   the reserve, a kernel's region, the root file system's) is refused with
#   the flash untouched.
#
#   nand_steps_e2e_test.sh TOOLS_DIR OMBRELT CHECKER FLASH_TOOLS_DIR NAND_BOARD PANEL_CHECK
set -euo pipefail
tools=$1 ombrelt=$2 checker=$3 flashbin=$4 nandboard=$5 panelcheck=$6
work=$(mktemp -d /dev/shm/nand-steps-e2e.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir hostroot
source "$tools/nand/nand_lib.sh"
export WITH_AV_IMAGES=0

make_images

# config OUT ETC_MIN RES_MIN [signed]: the sample images' description; with
# "signed" a secure package whose every image has a signature of its own;
# the installerAP options in $AP.
config() {
    local out=$1 etc_min=$2 res_min=$3 signed=${4:-}
    local attr=""
    [ "$signed" = signed ] && attr=' secureboot="y"'
    entry() {  # TYPE FILE NAME EXTRA
        local sig=""
        [ "$signed" = signed ] && sig="<zarnsha1_rsa_hashValue>sig-$3</zarnsha1_rsa_hashValue>"
        echo "<image type=\"$1\"><fileName>$2</fileName>$4$sig</image>"
    }
    {
        echo "<packageFile><info><version>0.0.1</version></info><installerAP>${AP:-}</installerAP>"
        echo "<package$attr><nand>"
        entry linuxKernel package/vmlinux.bin kernel "<targetAddress>0x80100000</targetAddress>"
        entry audioKernel package/akernel.bin akernel "<targetAddress>0x81800000</targetAddress>"
        entry videoKernel package/vkernel.bin vkernel "<targetAddress>0x83000000</targetAddress>"
        entry audioFile package/audio.bin audio "<targetAddress>0x81000000</targetAddress>"
        entry videoFile package/video.bin video "<targetAddress>0x82000000</targetAddress>"
        entry squash package/root.sqfs root "<mountPoint>/</mountPoint>"
        entry yaffs2 package/res.yaffs2 res \
            "<mountPoint>/usr/local/Resource</mountPoint><sizeBytesMin>$res_min</sizeBytesMin>"
        entry yaffs2 package/etc.tar.bz2 etc "<mountPoint>/usr/local/etc</mountPoint><sizeBytesMin>$etc_min</sizeBytesMin>"
        echo '<image type="yaffs2" userDefined="y"><mountPoint>/usr/local/userdata</mountPoint><sizeBytesMin>0x180000</sizeBytesMin></image>'
        echo "</nand></package></packageFile>"
    } > "$out"
}

completed() {  # LOG
    [ "$status" -eq 99 ] || { tail -30 "$1"; fail "$1: exit status $status, not the watchdog reset"; }
    grep -aq 'Install completed !' "$1" || fail "$1: no completion message"
}

failed() {  # LOG ERROR_TEXT
    [ "$status" -ne 99 ] || fail "$1: the install completed"
    grep -aq "Install fail: $2" "$1" || { tail -30 "$1"; fail "$1: not failed with \"$2\""; }
}

# line LOG TEXT: number of the first line of LOG holding TEXT (fixed string).
line() {
    local n
    n=$(grep -anF -m1 -- "$2" "$1" | cut -d: -f1)
    [ -n "$n" ] || fail "$1: no line with \"$2\""
    echo "$n"
}

# A board whose settings partition is live: mounted on /usr/local/etc (the
# board folder live-etc) and listed in /etc/mtab.
live_board() {
    new_board "$1"
    mkdir -p "$1/live-etc/corlumen" "$1/etc"
    echo "volume=3" > "$1/live-etc/corlumen/settings.conf"
    echo "mark" > "$1/live-etc/corlumen/live.conf"
    echo "/dev/mtdblock4 /usr/local/etc yaffs2 rw 0 0" >> "$1/etc/mtab"
}

# ---- signed package: every image carries its signature -------------------------------
config in/signed.xml 0x200000 0x100000 signed
new_board signed
make_package signed/pkg.tar in/signed.xml
run_ombrelt signed signed.log /pkg.tar
completed signed.log
check signed signed.check $(std_checks) || { cat signed.check; fail "signed: checker rejects the flash"; }
grep -q '^version: 0x21' signed.check || fail "signed: table version"
# signed TYPE FILE KIND NAME COUNT: COUNT entries of TYPE signed over the
# length of FILE with their signature text.
signed() {
    local want n
    want="type $1 length $(printf '0x%x' "$(stat -c %s "$2")") kind $3 value \"sig-$4\""
    n=$(grep -c "^signed [0-9]*: $want\$" signed.check || true)
    [ "$n" -eq "$5" ] || { grep '^signed' signed.check; fail "signed: $n entries with $want, not $5"; }
}
signed 2 in/vmlinux.bin 0 kernel 1
signed 3 in/akernel.bin 0 akernel 1
signed 4 in/vkernel.bin 0 vkernel 1
signed 10 in/audio.bin 0 audio 3
signed 11 in/video.bin 0 video 3
signed 6 in/root.sqfs 1 root 1
signed 9 in/res.yaffs2 0 res 1
signed 9 in/etc.tar.bz2 0 etc 1
[ "$(grep -c '^signed ' signed.check)" -eq 12 ] || fail "signed: entries signed that carry no signature"

# ---- settings built from the live settings ---------------------------------------------
config in/plain.xml 0x200000 0x100000
make_package pkg.tar in/plain.xml
live_board live
cp pkg.tar live/pkg.tar
export BOARD_BIND_MOUNTS=live-etc:/usr/local/etc
run_ombrelt live live.log -o INST____ /pkg.tar
completed live.log
# The live settings replace the packaged ones in the partition.
mkdir -p merged && cp -a etcfs/. merged && cp -a live/live-etc/. merged
check live live.check $(std_checks | sed 's|9./usr/local/etc=etcfs|9./usr/local/etc=merged|') ||
    { cat live.check; fail "live: checker rejects the flash"; }
# Region, mount point and place before the archive, the live partition
# unmounted after them; one erase, the tool, then the build-and-write.
named=$(line live.log 'Image name: package/etc.tar.bz2')
placed=$(line live.log 'mount point=/usr/local/etc')
sized=$(line live.log 'partition_size=0x200000')
untar=$(line live.log 'bzip2 -dc')
umount=$(line live.log 'command: cp -a /usr/local/etc/corlumen/* /tmp/etc/corlumen && umount /usr/local/etc')
erase=$(awk -v from="$umount" 'NR > from && /^command: \/flash_erase/ { print NR; exit }' live.log)
tool=$(line live.log 'command: dd if=/pkg.tar | tar -xf - mkyaffs2image')
write=$(line live.log '/mkyaffs2image /tmp/etc/ /tmp/etc.img all-root /dev/mtddisc && /nandwrite -c -y -n -o -s ')
[ "$named" -lt "$sized" ] && [ "$sized" -lt "$placed" ] && [ "$placed" -lt "$untar" ] && [ "$untar" -lt "$umount" ] &&
    [ -n "$erase" ] && [ "$umount" -lt "$erase" ] && [ "$erase" -lt "$tool" ] && [ "$tool" -lt "$write" ] ||
    fail "live: settings steps out of order ($named $sized $placed $untar $umount $erase $tool $write)"
[ "$(sed -n "$((umount + 1)),${write}p" live.log | grep -c '^command: /flash_erase')" -eq 1 ] ||
    fail "live: the settings region is not erased once"
unset BOARD_BIND_MOUNTS

# ---- settings without room: refused before anything of the partition -------------------
config in/noroom.xml 0 0x2c00000
make_package pkg.tar in/noroom.xml
live_board noroom
cp pkg.tar noroom/pkg.tar
export BOARD_BIND_MOUNTS=live-etc:/usr/local/etc
run_ombrelt noroom noroom.log /pkg.tar
unset BOARD_BIND_MOUNTS
failed noroom.log 'No space for yaffs2 image!'
grep -aq '^flash_free_space 0x' noroom.log || fail "noroom: no free-space line"
named=$(line noroom.log 'Image name: package/etc.tar.bz2')
sed -n "${named},\$p" noroom.log | grep -aE 'bzip2 -dc|umount|mkyaffs2image|/flash_erase|/nandwrite' &&
    fail "noroom: the settings partition was touched before its room was known"
[ -e noroom/tmp/etc ] && fail "noroom: the settings archive was unpacked"
[ "$(dd if=noroom/dev/mtdblockdisc bs=1 skip=$((0x1000000)) count=8 status=none)" = INST____ ] ||
    fail "noroom: table not left INST____"

# ---- a settings image built larger than its region: refused before it is written -------
mkdir -p bigetc/corlumen
head -c 2000000 /dev/zero > bigetc/corlumen/zero.bin
mv in/etc.tar.bz2 in/etc.small.bz2
tar -cjf in/etc.tar.bz2 -C bigetc .
config in/plain.xml 0x100000 0x100000
new_board big
make_package big/pkg.tar in/plain.xml
mv in/etc.small.bz2 in/etc.tar.bz2
run_ombrelt big big.log /pkg.tar
failed big.log 'No space for yaffs2 image!'
grep -aq '^built image 0x[0-9a-f]*, partition 0x180000$' big.log || fail "big: no built-image line"
grep -aq 'nandwrite .* /tmp/etc.img' big.log && fail "big: the oversized settings image was written"

# ---- an upgrade the package turns down for the settings (update_etc "y"),
# with no word on the user data: the settings partition is rewritten, the
# user partition keeps its entry and its bytes ----------------------------------
config in/plain.xml 0x200000 0x100000
new_board keep
make_package keep/pkg.tar in/plain.xml
run_ombrelt keep keep.log -o INST____ /pkg.tar
completed keep.log
check keep keep.check || { cat keep.check; fail "keep: checker after the first install"; }
user_entry() { grep '^entry.*mount "/usr/local/userdata"' "$1" | sed 's/^entry [0-9]*//'; }
user_before=$(user_entry keep.check)
[ -n "$user_before" ] || fail "keep: no user partition after the first install"
user_offset=$(sed -n 's/.* offset \(0x[0-9a-f]*\) .*/\1/p' <<< "$user_before")
printf 'user data' | dd of=keep/dev/mtdblockdisc bs=1 seek=$((user_offset)) conv=notrunc status=none
AP="<update_etc>y</update_etc>" config in/etc_y.xml 0x200000 0x100000
make_package keep/pkg.tar in/etc_y.xml
run_ombrelt keep keep2.log -o UPGR____ /pkg.tar
completed keep2.log
grep -aq 'mount point=user partition' keep2.log || fail "keep: user partition not kept"
check keep keep2.check $(std_checks | sed 's| --erased 9./usr/local/userdata||') ||
    { cat keep2.check; fail "keep: checker after the upgrade"; }
[ "$(user_entry keep2.check)" = "$user_before" ] || fail "keep: user partition entry changed or gone"
[ "$(dd if=keep/dev/mtdblockdisc bs=1 skip=$((user_offset)) count=9 status=none)" = "user data" ] ||
    fail "keep: user data lost"
# A settings partition grown past its old place would cover the kept user
# partition: the install stops before writing it.
AP="<update_etc>y</update_etc>" config in/etc_big.xml 0x300000 0x100000
make_package keep/pkg.tar in/etc_big.xml
run_ombrelt keep keep3.log -o UPGR____ /pkg.tar
failed keep3.log 'No space for yaffs2 image!'
grep -aq '^kept user partition ' keep3.log || fail "keep: no word on the kept user partition"
[ "$(dd if=keep/dev/mtdblockdisc bs=1 skip=$((user_offset)) count=9 status=none)" = "user data" ] ||
    fail "keep: user data written over"
# An install that is no upgrade, told to leave the user data: the settings
# are written afresh, the user partition stays.
AP="<update_userdata>n</update_userdata>" config in/user_n.xml 0x200000 0x100000
make_package keep/pkg.tar in/user_n.xml
run_ombrelt keep keep4.log -o INST____ /pkg.tar
completed keep4.log
grep -aq 'mount point=etc partition' keep4.log && fail "keep: the settings were kept without an upgrade"
grep -aq 'mount point=user partition' keep4.log || fail "keep: user partition not kept without an upgrade"
[ "$(dd if=keep/dev/mtdblockdisc bs=1 skip=$((user_offset)) count=9 status=none)" = "user data" ] ||
    fail "keep: user data lost without an upgrade"

# ---- a table of an unknown version -----------------------------------------------------
# The table of the live install with its version byte set to 5.
printf '\x05' | dd of=live/dev/mtdblockdisc bs=1 seek=$((0x1000000 + 12)) conv=notrunc status=none
cp live/dev/mtdblockdisc flash.before
cp live/dev/mtdblockdisc.oob oob.before
export BOARD_BIND_MOUNTS=live-etc:/usr/local/etc
run_ombrelt live unknown.log -o UPGR____ /pkg.tar
failed unknown.log 'fw desc entries read error!'
grep -aq 'ERROR: Invaild fw desc table version 0x5' unknown.log || fail "unknown: version not reported"
cmp -s flash.before live/dev/mtdblockdisc && cmp -s oob.before live/dev/mtdblockdisc.oob ||
    fail "unknown: the refused upgrade changed the flash"
config in/plain.xml 0x200000 0x100000
make_package live/pkg.tar in/plain.xml
run_ombrelt live fresh.log -o INST____ /pkg.tar
unset BOARD_BIND_MOUNTS
completed fresh.log
grep -aq 'ERROR: Invaild fw desc table version 0x5' fresh.log || fail "fresh: version not reported"
check live fresh.check $(std_checks | sed 's|9./usr/local/etc=etcfs|9./usr/local/etc=merged|') ||
    { cat fresh.check; fail "fresh over an unknown version: checker"; }
grep -q '^version: 0x1$' fresh.check || fail "fresh over an unknown version: table version"

# untouched LOG ROOT: the flash of ROOT is what flash.before and
# oob.before hold.
untouched() {
    cmp -s flash.before "$2/dev/mtdblockdisc" && cmp -s oob.before "$2/dev/mtdblockdisc.oob" ||
        fail "$1: the refused install changed the flash"
}
snapshot() {  # snapshot ROOT
    cp "$1/dev/mtdblockdisc" flash.before
    cp "$1/dev/mtdblockdisc.oob" oob.before
}
# erased FILE OFFSET LENGTH: LENGTH bytes of FILE from OFFSET read 0xFF.
erased() {
    [ -z "$(dd if="$1" bs=4096 skip=$(($2 / 4096)) count=$(($3 / 4096)) status=none | tr -d '\377' | head -c 1)" ]
}
reserve=$(( $(sed -n 's/^entry [0-9]*: type 0 .* offset \(0x[0-9a-f]*\) .*/\1/p' fresh.check) ))
[ "$reserve" -eq $((0x3ca0000)) ] || fail "fresh: remapping reserve at $reserve"

# ---- the checker refuses what lies in the remapping reserve ---------------------------
# The completed install with one change each: the settings entry moved to
# the reserve's start with a region of 0 bytes (the table's checksum
# matching), bytes written into the reserve's data, and into its spare.
"$checker" live/dev/mtdblockdisc > chk.log || { cat chk.log; fail "checker: the completed install"; }
etc_entry=$(entry_of fresh.check /usr/local/etc)
for c in moved data spare; do
    cp live/dev/mtdblockdisc chk-$c
    cp live/dev/mtdblockdisc.oob chk-$c.oob
done
set_entry chk-moved "$etc_entry" offset $reserve
set_entry chk-moved "$etc_entry" paddings 0
printf 'written' | dd of=chk-data bs=1 seek=$((reserve + 0x40000 + 100)) conv=notrunc status=none
printf '\x19' | dd of=chk-spare.oob bs=1 seek=$(((reserve + 0x60000) / 2048 * 64 + 2)) conv=notrunc status=none
for c in "moved:entry $etc_entry reaches into the remapping reserve" "moved:entry $etc_entry has a region of 0 bytes" \
         "data:bytes written into the remapping reserve at 0x3ce0000" \
         "spare:bytes written into the remapping reserve at 0x3d00000"; do
    flash=chk-${c%%:*}
    if "$checker" "$flash" > "$flash.log"; then cat "$flash.log"; fail "checker accepts $flash"; fi
    grep -qxF "ERROR: ${c#*:}" "$flash.log" || { cat "$flash.log"; fail "checker on $flash: no \"${c#*:}\""; }
done

# ---- an upgrade over a damaged table ---------------------------------------------------
# The kept user entry past the flash end (its checksum left stale), or over
# the kernels' place: refused before anything is written.
user_entry=$(entry_of fresh.check /usr/local/userdata)
cp live/dev/mtdblockdisc intact.flash
cp live/dev/mtdblockdisc.oob intact.oob
for c in "outside:0x3f00000:stale:fw desc entries read error!:ERROR: kept entry (offset 0x3f00000" \
         "images:0x1020000::No space for yaffs2 image!:ERROR: kept user partition 0x1020000 to "; do
    IFS=: read -r name offset stale error line <<< "$c"
    cp intact.flash live/dev/mtdblockdisc
    cp intact.oob live/dev/mtdblockdisc.oob
    set_entry live/dev/mtdblockdisc "$user_entry" offset "$offset" $stale
    snapshot live
    run_ombrelt live "damaged-$name.log" -o UPGR____ /pkg.tar
    failed "damaged-$name.log" "$error"
    grep -aqF "$line" "damaged-$name.log" || fail "damaged-$name: no \"$line\""
    untouched "damaged-$name" live
done

# ---- a size request no flash can hold -------------------------------------------------
# A ready yaffs2 settings image (the Resource image) whose region would
# round up to 0 in 64 bits.
for min in -1 0xfffffffffffe0001; do
    sed "s|package/etc.tar.bz2|package/res.yaffs2|" in/plain.xml > in/wrap.xml
    sed -i "s|<sizeBytesMin>0x200000</sizeBytesMin>|<sizeBytesMin>$min</sizeBytesMin>|" in/wrap.xml
    grep -q "<sizeBytesMin>$min</sizeBytesMin>" in/wrap.xml || fail "wrap: no request $min"
    new_board wrap
    make_package wrap/pkg.tar in/wrap.xml
    run_ombrelt wrap "wrap$min.log" /pkg.tar
    failed "wrap$min.log" 'No space for yaffs2 image!'
    grep -aqx 'yaffs2 image length exceeds available size!' "wrap$min.log" || fail "wrap $min: no exceeds line"
    erased wrap/dev/mtdblockdisc $reserve $((0x4000000 - reserve)) &&
        erased wrap/dev/mtdblockdisc.oob $((reserve / 2048 * 64)) $(((0x4000000 - reserve) / 2048 * 64)) ||
        fail "wrap $min: bytes written into the remapping reserve"
done

# ---- a package stored in NAND where the install writes -------------------------------
# The installer tells a plain package from an lzma one by extracting its
# "ombrelt" member: a stand-in of a few bytes serves.
printf 'installer' > bin/ombrelt
WITH_INSTALLER=1 make_package stored.tar in/plain.xml
size=$(stat -c %s stored.tar)
root=$(( $(sed -n 's/^entry [0-9]*: type 6 .* offset \(0x[0-9a-f]*\) .*/\1/p' fresh.check) ))
# Cases OFFSET:SAYS: its size word in the table's block, reaching into the
# remapping reserve (both judged before the image regions), in the Linux
# kernel's region, and ending in the first block of the root file system's,
# which the install places last.
region_line() { echo "lies in the region at $(printf '0x%x' "$1")!"; }
for c in "0x1020000:lies where the install writes!" "$(((reserve - size) / 0x20000 * 0x20000 + 0x20000)):lies where the install writes!" \
         "0x1040000:$(region_line 0x1020000)" "$(((root + 0x20000 - size) / 0x20000 * 0x20000)):$(region_line $root)"; do
    offset=${c%%:*} says=${c#*:}
    new_board stored
    store_package stored stored.tar $offset
    snapshot stored
    run_ombrelt stored "stored$offset.log" -n "$(printf '%x' $offset)"
    failed "stored$offset.log" "Stored package in the install's way!"
    grep -aq "^ERROR: the stored package (0x[0-9a-f]*, 0x[0-9a-f]* bytes) $says" "stored$offset.log" ||
        { tail "stored$offset.log"; fail "stored $offset: not \"$says\""; }
    untouched "stored $offset" stored
done
echo "nand steps e2e: ok"
