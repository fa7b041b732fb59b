#!/bin/bash
# Install benchmark: the installer program installs a 64 MiB NAND package on
# a 256 MiB simulated board; then, in the same run, the same images are
# extracted with tar and written with dd to the same places of the same
# files. Prints both times and their ratio; the install must be accepted by
# the checker.
#
#   nand_bench.sh TOOLS_DIR OMBRELT CHECKER FLASH_TOOLS_DIR NAND_BOARD
set -euo pipefail
tools=$1 ombrelt=$2 checker=$3 flashbin=$4 nandboard=$5
work=$(mktemp -d /dev/shm/nand-bench.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
mkdir hostroot
source "$tools/nand/nand_lib.sh"

mib=$((1 << 20))
make_images $((8 * mib))
random in/akernel.bin $((1 * mib))
random in/vkernel.bin $((1 * mib))
random in/audio.bin $((1 * mib))
random in/video.bin $((2 * mib))
random resfs/fonts/font.bin $((6 * mib))
BOARD_ROOT=$work/hostroot "$flashbin/mkyaffs2image" resfs in/res.yaffs2 all-root > /dev/null
make_config
make_package pkg.tar
# The root file system takes what is left of 64 MiB.
rest=$((64 * mib - $(stat -c %s pkg.tar) - 256 * 1024))
random rootfs/bin/app "$rest"
mksquashfs rootfs in/root.sqfs -noappend -quiet -noI -noD -noF > /dev/null
make_package pkg.tar
size=$(stat -c %s pkg.tar)
echo "package: $size bytes ($((size / mib)) MiB)"

new_board board 0x10000000
cp pkg.tar board/pkg.tar
t0=$(date +%s.%N)
run_ombrelt board install.log /pkg.tar
t1=$(date +%s.%N)
[ "$status" -eq 99 ] || { tail -30 install.log; fail "install: exit status $status"; }
check board check.log 2=in/vmlinux.bin 6=in/root.sqfs || { cat check.log; fail "checker rejects the install"; }

# The same images with tar and dd, at the offsets the install chose.
members=()
while read -r type offset; do
    case $type in
        2) m=vmlinux.bin ;; 3) m=akernel.bin ;; 4) m=vkernel.bin ;; 10) m=audio.bin ;; 11) m=video.bin ;;
        6) m=root.sqfs ;; 9) m=res.yaffs2 ;; *) continue ;;
    esac
    members+=("$m:$offset")
done < <(sed -n 's/^entry [0-9]*: type \([0-9]*\) .* offset \(0x[0-9a-f]*\) .*Resource.*/\1 \2/p;
                s/^entry [0-9]*: type \([0-9]*\) .* offset \(0x[0-9a-f]*\) .*mount "\/\?"$/\1 \2/p' check.log)
[ ${#members[@]} -ge 9 ] || fail "baseline found ${#members[@]} images"
t2=$(date +%s.%N)
for mo in "${members[@]}"; do
    m=${mo%%:*} offset=${mo#*:}
    tar -O -xf pkg.tar "package/$m" |
        dd of=board/dev/mtdblockdisc bs=2048 seek=$((offset / 2048)) conv=notrunc status=none
done
t3=$(date +%s.%N)
/usr/bin/python3 - "$t0" "$t1" "$t2" "$t3" "${#members[@]}" << 'EOF'
import sys
t0, t1, t2, t3 = map(float, sys.argv[1:5])
install, baseline = t1 - t0, t3 - t2
print(f"install with ombrelt: {install:.2f} s")
print(f"tar + dd of the same {sys.argv[5]} images: {baseline:.2f} s")
print(f"ratio: {install / baseline:.1f}")
EOF
