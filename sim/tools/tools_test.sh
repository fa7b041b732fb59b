#!/bin/bash
# End-to-end check of the board tools: packages of both kinds, the board's
# tar and unlzma inside a board root, and a root that leaves the host
# untouched.
set -euo pipefail
tools=$1
work=$(mktemp -d /dev/shm/board-tools.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work"
printf '<packageFile><info><version>0.0.1</version></info></packageFile>\n' > config.xml
printf 'kernel bytes\n' > vmlinux
mkdir root
"$tools/mkpackage" root/pkg.tar config.xml vmlinux.bin=vmlinux 'odd;touch pwned=vmlinux'
"$tools/mkpackage" -z root/pkg.lzma config.xml vmlinux.bin=vmlinux

# lzma files for the board's unlzma: one to decompress in place, one to
# standard output.
xz --format=lzma --stdout vmlinux > root/k.lzma
cp root/k.lzma root/k2.lzma

# GNU tar alone cannot read the lzma package; the board's tar can.
if tar -axf root/pkg.lzma vmlinux.bin 2>/dev/null; then fail "plain tar read lzma"; fi

"$tools/run-board" root /bin/sh -c '
    cd /tmp &&
    tar -O -axf /pkg.lzma vmlinux.bin > from_lzma &&
    cat /pkg.lzma | tar -axf - configuration.xml &&
    tar -xf /pkg.tar "odd;touch pwned" &&
    unlzma /k.lzma &&
    unlzma -c /k2.lzma > from_stdout &&
    echo ok > /dev/null &&
    if touch /usr/board-was-here 2>/dev/null; then exit 9; fi'

cmp root/tmp/from_lzma vmlinux || fail "member from lzma package"
grep -q 0.0.1 root/tmp/configuration.xml || fail "configuration from piped lzma package"
cmp "root/tmp/odd;touch pwned" vmlinux || fail "member with shell characters"
cmp root/k vmlinux && [ ! -e root/k.lzma ] || fail "unlzma FILE.lzma does not leave FILE in its place"
cmp root/tmp/from_stdout vmlinux && [ -e root/k2.lzma ] || fail "unlzma -c does not write standard output"
[ ! -e root/tmp/pwned ] && [ ! -e pwned ] || fail "member name ran a command"
[ ! -e /usr/board-was-here ] || fail "host /usr written"
[ -z "$(ls -A root/usr)" ] || fail "bind mount left behind"
echo "board tools: ok"
