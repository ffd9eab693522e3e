#!/usr/bin/env bash
# Times coupon-codes side by side with two peers, in one run, with
# hyperfine, and prints the peak memory of each. Workloads:
#   W1  1,000,000 codes, section 4, length 16, new file
#   W2  10,000,000 codes, section 1, length 12, new file
#   W3  1,000,000 codes, section 4, length 16, into 10,000,000 such codes
#   W4  section 2, length 6, count 1,000,000 (the whole space), then one more
#   W5  100,000,000 codes, section 4, length 16, new file, beside dd writing and
#       syncing as many bytes in the same folder
#   W6  1,000,000 codes, section 4, length 16, into 100,000,000 such codes (the
#       file in the page cache, and on the disk: copies of fixtures are synced
#       first, as a user's Code.txt is, else the batch's own sync would write the
#       copy out too)
#   W7  W1 without look-alikes (31 symbols, not two runs of ASCII), beside W1
#   W8  W7 with the prefix VIP- into 10,000,000 such codes, beside W3
#   W9  W1 with --check-symbol, beside W1
#   W10 W1 with --print (to /dev/null), beside W1
#   W11 --verify of 1,000 codes (half of them issued) against W6's 100,000,000,
#       beside wc -l of that file
#   W12 --redeem of one code against W6's 100,000,000, with the batch's shape and
#       without it (a fresh ledger each run), beside wc -l of that file
# and the peak memory of W1 into a 2 GiB Code.txt without a line end.
# W14 to W16 (the ledger database: one redemption, --publish beside COPY, the
# window's answer) need a server of their own: bench/ledger_database.sh, which
# --database runs instead of the above.
# Peers for W1 (neither keeps codes unique against a file nor syncs it):
#   tr   LC_ALL=C tr -dc 'A-Z0-9' </dev/urandom | fold -w 16 | head -n N
#   node nanoid's customAlphabet and a Set (bench/node, installed here only)
#   S   the whole-space sample: section 1, length 6, 160,000,000 codes (more
#       than half of all), new file: time to its first code, and peak memory
# With the Windows build made (tools/dev windows), also W1 of the Windows command
# under Wine. With BASELINE set to another build's coupon-codes (or anything
# taking its --section, --length and --count), W1, W2, W5, W6 and S run it too,
# beside this one in the same run.
# The files (about 6 GB at the peak) are written in FOLDER, by default build/compare
# in the project: a folder on a disk, since fsync on a file system in memory (tmpfs)
# costs nothing and W5, W6 and S would mean nothing there.
# The engine takes the processor's fastest instructions; COUPON_INSTRUCTIONS
# (512, 256, aes-ni or library) caps them, for this script as for the command,
# and the path measured is printed first. With --paths, only W1, W5, W6 and W11
# are run, on each path the processor has, side by side.
# Usage: [BASELINE=DRIVER] bench/compare.sh [--in FOLDER] [--paths] [RUNS [BIG_RUNS]]
#        bench/compare.sh [--in FOLDER] --database [CODES [RUNS]]
#   (default 10 runs a command, 3 for W5 and W6)
source "$(dirname "$0")/../tools/lib.sh"
repo=$(cd "$(dirname "$0")/.." && pwd)
folder=$repo/build/compare
if [ "${1:-}" = --in ]; then
    [ $# -ge 2 ] || die "--in needs a folder"
    folder=$2
    shift 2
fi
if [ "${1:-}" = --database ]; then
    shift
    exec "$(dirname "$0")/ledger_database.sh" --in "$folder" "$@"
fi
paths=
if [ "${1:-}" = --paths ]; then
    paths=yes
    shift
fi
runs=${1:-10}
big_runs=${2:-3}
mkdir -p "$folder"
case $(stat -f -c %T "$folder") in
tmpfs | ramfs) die "$folder is in memory ($(stat -f -c %T "$folder")): syncs cost nothing there; give a folder on a disk with --in" ;;
esac

install_missing hyperfine time
# npm may come with Node.js itself rather than as a package.
command -v npm >/dev/null && command -v node >/dev/null || install_missing nodejs npm

cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" --target coupon-codes >/dev/null
command=$repo/build/src/coupon-codes
# batch SECTION LENGTH COUNT [OPTION...]: the command line of a batch.
batch() {
    local section=$1 length=$2 count=$3
    shift 3
    echo "$command --section=$section --length=$length --count=$count${*:+ $*}"
}
(cd "$repo/bench/node" && npm install --no-package-lock --no-audit --no-fund --silent)

work=$(mktemp -d "$folder/compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/w3" "$work/w4" "$work/w6" "$work/w8" "$work/long"
# Fixtures: 10,000,000 codes of W3's shape, a whole W4 space, 100,000,000 codes
# of W6's shape (1.7 GB).
no_look_alikes="--no-look-alikes --prefix=VIP-"
(cd "$work/w6" && $(batch 4 16 100000000) 2>/dev/null)
if [ -z "$paths" ]; then
    (cd "$work/w3" && $(batch 4 16 10000000) 2>/dev/null)
    (cd "$work/w4" && $(batch 2 6 1000000) 2>/dev/null)
    (cd "$work/w8" && $(batch 4 16 10000000 $no_look_alikes) 2>/dev/null)
    head -c 2147483648 /dev/zero | tr '\0' 'A' >"$work/long/Code.txt"
fi

fresh="rm -f $work/run/Code.txt $work/run/peer.txt"
baseline=${BASELINE:-}
tr_peer="LC_ALL=C tr -dc 'A-Z0-9' </dev/urandom | fold -w 16 | head -n 1000000 >$work/run/peer.txt"

# The engine's paths this processor has, fastest first, as the engine tells
# them (AES-NI with AVX2 takes the four-codes-a-register rounds too).
flags=$(grep -m1 '^flags' /proc/cpuinfo)
has() { [[ " $flags " == *" $1 "* ]]; }
available=()
if has aes; then
    if has vaes && has avx512f && has avx512bw && has avx512dq; then available+=(512); fi
    if has vaes && has avx2; then available+=(256); fi
    available+=(aes-ni)
fi
available+=(library)
path=${available[0]}
case ${COUPON_INSTRUCTIONS:-} in
'' | 512) ;;
256 | aes-ni | library)
    for p in "${available[@]}"; do
        case $COUPON_INSTRUCTIONS:$p in
        256:512 | aes-ni:512 | aes-ni:256 | library:512 | library:256 | library:aes-ni) ;;
        *) path=$p && break ;;
        esac
    done
    ;;
*) die "COUPON_INSTRUCTIONS is 512, 256, aes-ni or library, not $COUPON_INSTRUCTIONS" ;;
esac
echo "Engine path: $path (the processor has: ${available[*]}; avx2: $(has avx2 && echo yes || echo no))"

if [ -n "$paths" ]; then
    cd "$work/run"
    shuf -n 500 "$work/w6/Code.txt" >"$work/verify.txt"
    $command --section=4 --length=16 --count=500 --print --file="$work/other.txt" \
        2>/dev/null >>"$work/verify.txt"
    # on CAP COMMAND...: the command with the engine capped.
    on() { echo "env COUPON_INSTRUCTIONS=$1 ${*:2}"; }
    w1=() w5=() w6=() w11=()
    for p in "${available[@]}"; do
        w1+=(-n "W1 $p" "$(on "$p" "$(batch 4 16 1000000)")")
        w5+=(-n "W5 $p" "$(on "$p" "$(batch 4 16 100000000)")")
        w6+=(-n "W6 $p" "$(on "$p" "$(batch 4 16 1000000)")")
        w11+=(-n "W11 $p" "$(on "$p" "$command --section=4 --length=16 --verify --file=$work/w6/Code.txt") <$work/verify.txt")
    done
    if [ -n "$baseline" ]; then
        w1+=(-n "W1 baseline" "$baseline --section=4 --length=16 --count=1000000")
        w5+=(-n "W5 baseline" "$baseline --section=4 --length=16 --count=100000000")
        w6+=(-n "W6 baseline" "$baseline --section=4 --length=16 --count=1000000")
    fi
    echo "== W1 on each path, beside tr"
    hyperfine -w 1 -r "$runs" --prepare "$fresh" --export-csv "$work/p1.csv" "${w1[@]}" -n tr "$tr_peer"
    echo "== W5 on each path, beside dd"
    hyperfine -w 1 -r "$big_runs" -N --prepare "$fresh" --export-csv "$work/p5.csv" "${w5[@]}" \
        -n dd "dd if=/dev/zero of=$work/run/peer.txt bs=1000000 count=1700 conv=fsync status=none"
    echo "== W6 on each path, beside wc -l"
    hyperfine -w 1 -r "$big_runs" -N --prepare "sh -c 'cp $work/w6/Code.txt $work/run/Code.txt && sync'" \
        --export-csv "$work/p6.csv" "${w6[@]}" -n "wc -l" "wc -l $work/w6/Code.txt"
    echo "== W11 on each path, beside wc -l"
    hyperfine -w 1 -r "$runs" -i --export-csv "$work/p11.csv" "${w11[@]}" -n "wc -l" "wc -l $work/w6/Code.txt"
    # Each row's median beside the last row's (the peer).
    for f in p1 p5 p6 p11; do
        awk -F, 'NR > 1 { name[NR] = $1; median[NR] = $4; last = NR }
            END { for (i = 2; i < last; ++i)
                      printf "%s median %.3f s: %.2fx %s (%.3f s)\n", name[i], median[i],
                             median[i] / median[last], name[last], median[last] }' "$work/$f.csv"
    done
    echo "== Peak memory of W5 and W6 on each path"
    for p in "${available[@]}"; do
        eval "$fresh"
        /usr/bin/time -f "W5 $p: %M KB" env COUPON_INSTRUCTIONS=$p $(batch 4 16 100000000) >/dev/null 2>"$work/time.txt"
        tail -n 1 "$work/time.txt"
        cp "$work/w6/Code.txt" "$work/run/Code.txt" && sync
        /usr/bin/time -f "W6 $p: %M KB" env COUPON_INSTRUCTIONS=$p $(batch 4 16 1000000) >/dev/null 2>"$work/time.txt"
        tail -n 1 "$work/time.txt"
    done
    exit 0
fi
# hyperfine arguments for the baseline command beside this one, when given.
beside() {
    [ -z "$baseline" ] || printf '%s\n' -n "baseline" "$baseline --section=$1 --length=$2 --count=$3"
}
node_peer="node $repo/bench/node/nanoid_set.mjs 1000000 $work/run/peer.txt"

cd "$work/run"
echo "== W1: command against peers"
hyperfine -w 1 -r "$runs" -N --prepare "$fresh" --export-csv "$work/node.csv" \
    -n command "$(batch 4 16 1000000)" -n "nanoid+Set" "$node_peer"
mapfile -t other < <(beside 4 16 1000000)
hyperfine -w 1 -r "$runs" --prepare "$fresh" --export-csv "$work/tr.csv" \
    -n command "$(batch 4 16 1000000)" -n tr "$tr_peer" "${other[@]}"
# Medians resist the odd slow run of a shared machine better than means.
median_ratio() {
    awk -F, 'NR == 2 { driver = $4 } NR == 3 { peer = $4; name = $1 }
        END { printf "W1 medians: command %.1f ms, %s %.1f ms: command %.1fx faster\n",
              driver * 1000, name, peer * 1000, peer / driver }' "$1"
}
median_ratio "$work/node.csv"
median_ratio "$work/tr.csv"
# The Windows command under Wine, when tools/dev windows has built it (Wine is
# not Windows: a figure for comparison, with no target).
windows_command=$repo/build-windows/src/coupon-codes.exe
if [ -x "$windows_command" ]; then
    echo "== W1 under Wine"
    "$repo/tools/wine-run" "$windows_command" --section=4 --length=16 --count=10 2>/dev/null # starts the Wine server
    hyperfine -w 1 -r "$runs" -N --prepare "$fresh" -n "command (Linux)" "$(batch 4 16 1000000)" \
        -n "command (Windows, Wine)" \
        "$repo/tools/wine-run $windows_command --section=4 --length=16 --count=1000000"
fi
echo "== W2"
mapfile -t other < <(beside 1 12 10000000)
hyperfine -w 1 -r "$runs" -N --prepare "$fresh" -n W2 "$(batch 1 12 10000000)" "${other[@]}"
echo "== W3"
hyperfine -w 1 -r "$runs" -N --prepare "sh -c 'cp $work/w3/Code.txt $work/run/Code.txt && sync'" \
    -n W3 "$(batch 4 16 1000000)"
echo "== W4"
hyperfine -w 1 -r "$runs" -N --prepare "$fresh" -n "W4 whole space" "$(batch 2 6 1000000)"
# Exhausted, as meant: the command exits 3.
hyperfine -w 1 -r "$runs" -N -i --prepare "cp $work/w4/Code.txt $work/run/Code.txt" \
    -n "W4 one more" "$(batch 2 6 1000000)"

echo "== W7: 31 symbols beside section 4's 36"
hyperfine -w 1 -r "$runs" -N --prepare "$fresh" --export-csv "$work/w7.csv" \
    -n W1 "$(batch 4 16 1000000)" -n W7 "$(batch 4 16 1000000 --no-look-alikes)"
awk -F, 'NR == 2 { w1 = $4 } NR == 3 { w7 = $4 }
    END { printf "W7 medians: %.1f ms, W1 %.1f ms: %.2fx W1\n", w7 * 1000, w1 * 1000, w7 / w1 }' \
    "$work/w7.csv"
echo "== W8: W7 with a prefix into 10,000,000 such codes, beside W3"
hyperfine -w 1 -r "$runs" -N --export-csv "$work/w3.csv" \
    --prepare "sh -c 'cp $work/w3/Code.txt $work/run/Code.txt && sync'" -n W3 "$(batch 4 16 1000000)"
hyperfine -w 1 -r "$runs" -N --export-csv "$work/w8.csv" \
    --prepare "sh -c 'cp $work/w8/Code.txt $work/run/Code.txt && sync'" \
    -n W8 "$(batch 4 16 1000000 $no_look_alikes)"
w3=$(awk -F, 'NR == 2 { print $4 }' "$work/w3.csv")
awk -F, -v w3="$w3" 'NR == 2 { printf "W8 median: %.1f ms, W3 %.1f ms: %.2fx W3\n", $4 * 1000, w3 * 1000, $4 / w3 }' \
    "$work/w8.csv"

echo "== W9, W10: W1 with a check symbol, and printed, beside W1"
hyperfine -w 1 -r "$runs" -N --prepare "$fresh" --export-csv "$work/w9.csv" \
    -n W1 "$(batch 4 16 1000000)" -n W9 "$(batch 4 16 1000000 --check-symbol)" \
    -n W10 "$(batch 4 16 1000000 --print)"
awk -F, 'NR == 2 { w1 = $4 } NR == 3 { w9 = $4 } NR == 4 { w10 = $4 }
    END { printf "W9 median: %.1f ms, W10 %.1f ms, W1 %.1f ms: %.2fx and %.2fx W1\n",
          w9 * 1000, w10 * 1000, w1 * 1000, w9 / w1, w10 / w1 }' "$work/w9.csv"
echo "== W11: --verify of 1,000 codes against 100,000,000, beside wc -l"
shuf -n 500 "$work/w6/Code.txt" >"$work/verify.txt"
$command --section=4 --length=16 --count=500 --print --file="$work/other.txt" \
    2>/dev/null >>"$work/verify.txt"
# Not all issued: the command exits 5, as meant.
hyperfine -w 1 -r "$runs" -i --export-csv "$work/w11.csv" -n "wc -l" "wc -l $work/w6/Code.txt" \
    -n W11 "$command --section=4 --length=16 --verify --file=$work/w6/Code.txt <$work/verify.txt"
awk -F, 'NR == 2 { wc = $4 } NR == 3 { w11 = $4 }
    END { printf "W11 median: %.2f s, wc -l %.2f s: %.2fx wc -l\n", w11, wc, w11 / wc }' \
    "$work/w11.csv"
echo "== W12: --redeem of one code against 100,000,000, beside wc -l"
redeemed=$(sed -n 50000000p "$work/w6/Code.txt")
hyperfine -w 1 -r "$runs" -N --prepare "rm -f $work/w12.ledger" --export-csv "$work/w12.csv" \
    -n "wc -l" "wc -l $work/w6/Code.txt" \
    -n "W12 shaped" "$command --redeem --section=4 --length=16 --file=$work/w6/Code.txt \
--ledger=$work/w12.ledger $redeemed" \
    -n "W12 shapeless" "$command --redeem --file=$work/w6/Code.txt --ledger=$work/w12.ledger \
$redeemed"
awk -F, 'NR == 2 { wc = $4 } NR == 3 { s = $4 } NR == 4 { l = $4 }
    END { printf "W12 median: %.2f s with the shape, %.2f s without, wc -l %.2f s: %.2fx and %.2fx wc -l\n",
          s, l, wc, s / wc, l / wc }' "$work/w12.csv"

echo "== W5: 100,000,000 codes against dd writing and syncing the same 1.7 GB"
mapfile -t other < <(beside 4 16 100000000)
hyperfine -w 1 -r "$big_runs" -N --prepare "$fresh" --export-csv "$work/w5.csv" \
    -n command "$(batch 4 16 100000000)" \
    -n dd "dd if=/dev/zero of=$work/run/peer.txt bs=1000000 count=1700 conv=fsync status=none" \
    "${other[@]}"
awk -F, 'NR == 2 { driver = $4 } NR == 3 { dd = $4 }
    END { printf "W5 medians: command %.2f s, dd %.2f s: command takes %.2fx the time of dd\n",
          driver, dd, driver / dd }' "$work/w5.csv"
echo "== W6: 1,000,000 codes into 100,000,000"
mapfile -t other < <(beside 4 16 1000000)
hyperfine -w 1 -r "$big_runs" -N --prepare "sh -c 'cp $work/w6/Code.txt $work/run/Code.txt && sync'" \
    --export-csv "$work/w6.csv" -n W6 "$(batch 4 16 1000000)" "${other[@]}"
awk -F, 'NR == 2 { printf "W6 median: %.2f s\n", $4 }
    NR == 3 { printf "W6 baseline median: %.2f s\n", $4 }' "$work/w6.csv"

echo "== S: the whole-space sample, time to the first code"
# Polls the file until a code line follows the header; the batch then runs on.
first_code() {
    local name=$1
    shift
    eval "$fresh"
    local start=$EPOCHREALTIME
    "$@" >/dev/null &
    local pid=$!
    while [ "$(head -c 64 Code.txt 2>/dev/null | grep -c .)" -lt 2 ] && kill -0 $pid 2>/dev/null; do
        sleep 0.01
    done
    local seen=$EPOCHREALTIME
    wait $pid
    awk -v a="$start" -v b="$seen" -v n="$name" 'BEGIN { printf "%s: first code after %.2f s\n", n, b - a }'
}
first_code "S command" $(batch 1 6 160000000)
[ -z "$baseline" ] || first_code "S baseline" $baseline --section=1 --length=6 --count=160000000

echo "== Peak memory (maximum resident set size)"
peak() {
    local name=$1
    shift
    eval "$fresh"
    [ -z "${PREPARE:-}" ] || eval "$PREPARE"
    /usr/bin/time -f "$name: %M KB" bash -c "$*" >/dev/null
}
peak "W1 command" "$(batch 4 16 1000000)"
peak "W1 tr" "$tr_peer"
peak "W1 nanoid+Set" "$node_peer"
peak "W2 command" "$(batch 1 12 10000000)"
PREPARE="cp $work/w3/Code.txt $work/run/Code.txt" peak "W3 command" "$(batch 4 16 1000000)"
peak "W4 command" "$(batch 2 6 1000000)"
peak "W5 command" "$(batch 4 16 100000000)"
peak "S command" "$(batch 1 6 160000000)"
PREPARE="cp $work/w6/Code.txt $work/run/Code.txt && sync" peak "W6 command" "$(batch 4 16 1000000)"
echo "(W6: bytes per code already in the file = peak / 100,000,000)"
PREPARE="cp $work/long/Code.txt $work/run/Code.txt && sync" \
    peak "W1 into 2 GiB without a line end" "$(batch 4 16 1000000)"
if [ -n "$baseline" ]; then
    peak "W5 baseline" "$baseline --section=4 --length=16 --count=100000000"
    PREPARE="cp $work/w6/Code.txt $work/run/Code.txt && sync" \
        peak "W6 baseline" "$baseline --section=4 --length=16 --count=1000000"
    peak "S baseline" "$baseline --section=1 --length=6 --count=160000000"
fi
