#!/usr/bin/env bash
# Times the ledger database against a PostgreSQL server of its own, started
# with its default settings in a folder on a disk. Workloads:
#   W14 one redemption against a database of CODES codes (default
#       100,000,000, section 4, length 16): found and recorded over a kept
#       connection, as a till does (bench/database_bench.cpp); and the whole
#       command (process, connection, answer), --verify of one code
#   W15 --publish of those CODES codes, beside the server's own COPY of the
#       same rows into a table keyed and indexed the same way; the
#       publisher's peak memory
#   W16 the counter's window's answer: Enter to verdict, without painting
# The server refuses root: as root it runs as nobody.
# With --indexes-after, W15 is left out: --publish fills the codes' table with
# its key and index dropped, which are then built in one sort each, as a
# restore builds them; for W14 and W16 at sizes where adding the rows to the
# indexes one by one (COPY's way and --publish's) takes hours.
# Usage: bench/ledger_database.sh [--in FOLDER] [--indexes-after] [CODES [RUNS]]
#   (FOLDER by default build/compare; 1,000 redemptions; RUNS of the command, 10)
source "$(dirname "$0")/../tools/lib.sh"
repo=$(cd "$(dirname "$0")/.." && pwd)
folder=$repo/build/compare
if [ "${1:-}" = --in ]; then
    [ $# -ge 2 ] || die "--in needs a folder"
    folder=$2
    shift 2
fi
indexes_after=
if [ "${1:-}" = --indexes-after ]; then
    indexes_after=1
    shift
fi
codes=${1:-100000000}
runs=${2:-10}
mkdir -p "$folder"

install_missing hyperfine time postgresql postgresql-client libpq-dev
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" --target coupon-codes database_bench >/dev/null
command=$repo/build/src/coupon-codes

work=$(mktemp -d "$folder/ledger.XXXXXX")
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_server=()
if [ "$(id -u)" = 0 ]; then
    chown nobody: "$work"
    as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
port=$(( 20000 + RANDOM % 20000 ))
"${as_server[@]}" "$bin/initdb" -D "$work/data" -U owner --auth=trust -E UTF8 --locale=C >/dev/null
"${as_server[@]}" "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
    -o "-p $port -k $work -c listen_addresses=127.0.0.1" start >/dev/null
trap '"${as_server[@]}" "$bin/pg_ctl" -D "$work/data" -m fast -w stop >/dev/null; rm -rf "$work"' EXIT
sql() { psql -X -q -h 127.0.0.1 -p "$port" -U owner "$@"; }
address=postgresql://owner@127.0.0.1:$port

mkdir -p "$work/codes"
(cd "$work/codes" && "$command" --section=4 --length=16 --count="$codes" 2>/dev/null)
if [ -n "$indexes_after" ]; then
    echo "== --publish of $codes codes, the table's key and index built afterwards"
    sql -d postgres -c "CREATE DATABASE published"
    "$command" --create-ledger --ledger="$address/published" >/dev/null 2>&1
    sql -d published -c "ALTER TABLE coupon.codes DROP CONSTRAINT codes_pkey" \
        -c "DROP INDEX coupon.codes_loose"
    (cd "$work/codes" && "$command" --publish --ledger="$address/published" 2>/dev/null)
    index_start=$EPOCHREALTIME
    sql -d published -c "ALTER TABLE coupon.codes ADD CONSTRAINT codes_pkey PRIMARY KEY (code)" \
        -c "CREATE INDEX codes_loose ON coupon.codes (loose)" -c "ANALYZE coupon.codes"
    awk -v a="$index_start" -v b="$EPOCHREALTIME" \
        'BEGIN { printf "the key and the index built in %.0f s\n", b - a }'
    [ "$(sql -d published -tA -c 'SELECT count(*) FROM coupon.codes')" = "$codes" ] ||
        die "--publish did not put all $codes codes in"
else
    echo "== W15: --publish of $codes codes, beside COPY of the same rows"
    # The rows as --publish gives them: the code, its loosest reading, its header.
    awk 'length($0) == 25 && /^===/ { header = $0; next }
         length($0) > 0 { loose = toupper($0); gsub(/[- ]/, "", loose); gsub(/O/, "0", loose);
                          gsub(/[IL]/, "1", loose); print $0 "\t" loose "\t" header }' \
        "$work/codes/Code.txt" >"$work/rows.tsv"
    sql -d postgres -c "CREATE DATABASE copied" -c "CREATE DATABASE published"
    sql -d copied -c "CREATE TABLE codes (code text PRIMARY KEY, loose text NOT NULL, header text NOT NULL)" \
        -c "CREATE INDEX ON codes (loose)"
    "$command" --create-ledger --ledger="$address/published" >/dev/null 2>&1
    copy_start=$EPOCHREALTIME
    sql -d copied -c "\\copy codes FROM '$work/rows.tsv'"
    copy_end=$EPOCHREALTIME
    rm -f "$work/rows.tsv"
    (cd "$work/codes" && /usr/bin/time -f "%e %M" -o "$work/publish.time" \
        "$command" --publish --ledger="$address/published" 2>/dev/null)
    read -r publish_s publish_kb <"$work/publish.time"
    [ "$(sql -d published -tA -c 'SELECT count(*) FROM coupon.codes')" = "$codes" ] ||
        die "--publish did not put all $codes codes in"
    awk -v a="$copy_start" -v b="$copy_end" -v p="$publish_s" -v m="$publish_kb" \
        'BEGIN { printf "W15: --publish %.1f s, COPY %.1f s: %.2fx COPY; --publish peak %.1f MB\n",
                 p, b - a, p / (b - a), m / 1024 }'

fi
echo "== W14, W16: one redemption against $codes codes"
step=$(( codes / 2500 > 0 ? codes / 2500 : 1 ))
awk -v step="$step" 'length($0) == 16 && NR % step == 0 { print; if (++taken == 2000) exit }' \
    "$work/codes/Code.txt" >"$work/sample.txt"
"$repo/build/bench/database_bench" "$address/published" "$work/sample.txt" 1000
verified=$(sed -n 3000p "$work/codes/Code.txt")
hyperfine -w 2 -r "$runs" -N --export-csv "$work/w14.csv" \
    -n "W14 command" "$command --verify --ledger=$address/published $verified" >/dev/null
awk -F, 'NR == 2 { printf "W14 the whole command (--verify of one code): median %.1f ms\n", $4 * 1000 }' \
    "$work/w14.csv"
