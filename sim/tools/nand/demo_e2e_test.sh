#!/bin/bash
# The demo as the README gives it: a build folder and an output folder both
# given relative to the folder the demo is started in.
#
#   demo_e2e_test.sh DEMO BUILD_DIR
set -euo pipefail
demo=$1
build=$2
work=$(mktemp -d /dev/shm/nand-demo-e2e.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
DEMO_BUILD_DIR=$(realpath --relative-to=. "$build") "$demo" out > demo.log 2>&1 ||
    { tail -30 demo.log; fail "demo with a relative build folder"; }
grep -q '^checker: .*accepted' demo.log || { tail -30 demo.log; fail "checker verdict"; }
[ -s out/board/panel.png ] && [ -s out/board/dev/mtdblockdisc ] || fail "the output is not in ./out"
echo "nand demo e2e: ok"
