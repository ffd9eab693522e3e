#!/usr/bin/env bash
# The engine on a processor users have, emulated by qemu-x86_64 (AVX2 without
# AVX-512 or the vector AES instructions; or no AVX at all): the engine's path
# tests, then the command's batch, whose codes must be whole and distinct and
# read back as issued. Any instruction the processor lacks ends it with SIGILL.
#   emulated_processor.sh CPU TST_FF1 COUPON_CODES
set -euo pipefail
cpu=$1 tst_ff1=$(realpath "$2") command=$(realpath "$3")
run() { qemu-x86_64 -cpu "$cpu" "$@"; }

run "$tst_ff1" aesVector nistSamples wideRoundsMatchNarrow decipheringBelowABound

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for section in 1 4; do
    run "$command" --section=$section --length=16 --count=200000 --check-symbol
done
lines=$(grep -cv -e '^===' -e '^$' Code.txt)
distinct=$(grep -v -e '^===' -e '^$' Code.txt | sort -u | wc -l)
[ "$lines" -eq 400000 ] && [ "$distinct" -eq 400000 ] ||
    { echo "expected 400000 distinct codes, got $lines lines, $distinct distinct" >&2; exit 1; }
sed -n '2,1001p' Code.txt >typed.txt
run "$command" --verify --section=1 --length=16 --check-symbol <typed.txt >answers.txt
[ "$(grep -c $'\t已发放\t' answers.txt)" -eq 1000 ] ||
    { echo "codes not read back as issued" >&2; exit 1; }
echo "$cpu: engine and command passed"
