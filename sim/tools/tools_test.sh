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

# An archive whose first member comes again at its end, with other bytes,
# behind a directory and 2 MiB of data: the board's tar takes the first
# member of a name and stops once it has every name asked for.
mkdir -p dup/dir
printf 'first\n' > dup/first.bin
printf 'a\n' > dup/dir/a
printf 'b\n' > dup/dir/b
head -c $((2 << 20)) /dev/urandom > dup/big.bin
tar -cf root/dup.tar -C dup first.bin dir big.bin
printf 'second\n' > dup/first.bin
tar -rf root/dup.tar -C dup first.bin
xz --format=lzma --stdout root/dup.tar > root/dup.lzma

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

# The board's tar on named members, and the board's dd on package streams.
"$tools/run-board" root /bin/bash -c '
    set -e
    cd /tmp
    mkdir fed one old dir all lz
    { cat /dup.tar && touch fed/all; } | tar -xf - -C fed first.bin
    tar -O -xf /dup.tar first.bin > one/out
    tar xvf /dup.tar -C old first.bin > /dev/null
    tar -xf /dup.tar -C dir dir
    tar -xf /dup.tar -C all
    tar -O -axf /dup.lzma first.bin > lz/out
    if tar -xf /dup.tar nothere 2> /dev/null; then exit 7; fi
    dd if=/dup.tar 2> whole.stats > whole
    dd if=/dup.tar count=1 2> /dev/null > block
    dd if=/dup.tar skip=1 count=2 2> /dev/null > blocks'
t=root/tmp
[ ! -e $t/fed/all ] || fail "tar read a piped archive to its end for one named member"
for f in fed/first.bin one/out old/first.bin lz/out; do
    [ "$(cat "$t/$f")" = first ] || fail "$f: not the first member of the name"
done
[ "$(cat $t/dir/dir/a $t/dir/dir/b)" = "$(printf 'a\nb')" ] || fail "a named directory lost its members"
cmp -s $t/all/big.bin dup/big.bin && [ "$(cat $t/all/first.bin)" = second ] ||
    fail "an extraction without names changed"
cmp -s $t/whole root/dup.tar || fail "dd of a whole package differs"
size=$(stat -c %s root/dup.tar)
records="$((size / 512))+$((size % 512 > 0 ? 1 : 0))"
[ "$(head -2 $t/whole.stats)" = "$(printf '%s records in\n%s records out' "$records" "$records")" ] ||
    { cat $t/whole.stats; fail "dd of a whole package counts other records than 512-byte ones"; }
cmp -s $t/block <(head -c 512 root/dup.tar) || fail "dd count=1 is not one 512-byte block"
cmp -s $t/blocks <(head -c 1536 root/dup.tar | tail -c 1024) || fail "dd skip and count are not in 512-byte blocks"

cmp root/tmp/from_lzma vmlinux || fail "member from lzma package"
grep -q 0.0.1 root/tmp/configuration.xml || fail "configuration from piped lzma package"
cmp "root/tmp/odd;touch pwned" vmlinux || fail "member with shell characters"
cmp root/k vmlinux && [ ! -e root/k.lzma ] || fail "unlzma FILE.lzma does not leave FILE in its place"
cmp root/tmp/from_stdout vmlinux && [ -e root/k2.lzma ] || fail "unlzma -c does not write standard output"
[ ! -e root/tmp/pwned ] && [ ! -e pwned ] || fail "member name ran a command"
[ ! -e /usr/board-was-here ] || fail "host /usr written"
[ -z "$(ls -A root/usr)" ] || fail "bind mount left behind"
echo "board tools: ok"
