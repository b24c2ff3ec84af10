#!/usr/bin/env bash
# hexquill-cli against the disk's own speed (cat writing as many bytes), basenc and xxd, in one run
# on the same files, and its peak memory on a large file both ways.
#
#   bench/engine/run.sh [path/to/hexquill-cli] [runs]
#
# Each pair of commands runs in turn (A B A B ...) and the median of the runs (default 5) is
# printed with the ratio of the medians. Files go to a scratch folder (HQ_BENCH_DIR, default a new
# folder under /tmp, removed at the end): 2,000,000 bytes, 50 MB, 25 MiB (restored from 4 parts
# and from one text) and, for the memory figures, HQ_BENCH_BIG_MB (default 1024) MB of random
# data; HQ_BENCH_BIG_MB=0 leaves the large file out. HQ_BASELINE_CLI, when set, is an earlier
# build whose --checksum the default checks are priced against.
# The progress bar needs a terminal: those rows run under script(1) on a pseudo-terminal, and so
# does the cat they are compared with. Each output is new (removed before the run), as on the
# default road, which does not sync a new file; the --sync rows price syncing it, against the same
# command without it and against cat followed by sync -d.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
cli="${1:-$root/build/bin/hexquill-cli}"
runs="${2:-5}"
big_mb="${HQ_BENCH_BIG_MB:-1024}"
[[ -x "$cli" ]] || { echo "hexquill-cli not found at $cli (build it, or pass its path)" >&2; exit 2; }
for tool in basenc xxd script sync /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
cli="$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")"

work="${HQ_BENCH_DIR:-$(mktemp -d /tmp/hq-bench-XXXXXX)}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

# seconds CMD: wall seconds of one run of the shell command CMD.
seconds() {
    local t0=$EPOCHREALTIME
    bash -c "$1" >/dev/null 2>"$work/err.log" || { echo "failed: $1" >&2; cat "$work/err.log" >&2; exit 1; }
    awk "BEGIN{printf \"%.4f\", $EPOCHREALTIME - $t0}"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END{print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# pair LABEL A B: runs A and B in turn; prints their medians and A / B.
pair() {
    local label=$1 a=$2 b=$3 i ta=() tb=()
    seconds "$a" >/dev/null; seconds "$b" >/dev/null # warm-up: the files in the page cache
    for ((i = 0; i < runs; i++)); do
        ta+=("$(seconds "$a")")
        tb+=("$(seconds "$b")")
    done
    local ma mb
    ma=$(median "${ta[@]}")
    mb=$(median "${tb[@]}")
    printf '  %-46s %8.3f s  vs %8.3f s   ratio %5.2f\n' "$label" "$ma" "$mb" "$(awk "BEGIN{print $ma / ($mb > 0.0005 ? $mb : 0.0005)}")"
}

# pty CMD: CMD on a pseudo-terminal, so that the progress bar is drawn.
pty() { printf 'script -qec %q /dev/null' "$1"; }

peak_kb() {
    /usr/bin/time -f %M -o "$work/time.log" bash -c "exec $1" >/dev/null 2>"$work/err.log" ||
        { echo "failed: $1" >&2; cat "$work/err.log" >&2; exit 1; }
    cat "$work/time.log"
}

report() {
    local label=$1 size=$2
    head -c "$size" /dev/urandom >src.bin
    "$cli" to-text -q -f src.bin >/dev/null
    cp src.txt text.txt
    echo "== $label: $size bytes, $(stat -c %s text.txt) bytes of text (median of $runs runs; A vs B)"
    local q="rm -f out.txt; $cli to-text -q -o out.txt src.bin" r="rm -f out.bin; $cli restore -q -o out.bin text.txt"
    local qs="${q/ -q / -q --sync }" rs="${r/ -q / -q --sync }"
    pair "to-text --quiet  vs  cat f f > out" "$q" "rm -f out.cat; cat src.bin src.bin >out.cat"
    pair "restore --quiet  vs  cat text > out" "$r" "rm -f out.cat; cat text.txt >out.cat"
    pair "to-text, bar on a pty  vs  cat f f (pty)" "$(pty "${q/ -q / }")" "$(pty "rm -f out.cat; cat src.bin src.bin >out.cat")"
    pair "restore, bar on a pty  vs  cat text (pty)" "$(pty "${r/ -q / }")" "$(pty "rm -f out.cat; cat text.txt >out.cat")"
    pair "to-text --sync  vs  to-text" "$qs" "$q"
    pair "to-text --sync  vs  cat f f > out; sync -d" "$qs" "rm -f out.cat; cat src.bin src.bin >out.cat; sync -d out.cat"
    pair "restore --sync  vs  restore" "$rs" "$r"
    pair "restore --sync  vs  cat text > out; sync -d" "$rs" "rm -f out.cat; cat text.txt >out.cat; sync -d out.cat"
    pair "to-text --quiet  vs  basenc --base16" "$q" "basenc --base16 src.bin >out.b16"
    pair "to-text --quiet  vs  xxd -p" "$q" "xxd -p src.bin >out.xxd"
    pair "restore --quiet  vs  basenc -d --base16" "$r" "basenc -d --base16 out.b16 >out.dec"
    pair "restore --quiet  vs  xxd -r -p" "$r" "xxd -r -p out.xxd >out.dec"
    cmp -s src.bin out.bin || { echo "restored file differs from the source" >&2; exit 1; }
    # A text as mail hands it back: quoted and re-wrapped at an odd width (target <= 2x cat).
    tr -d '\r\n' <text.txt | fold -w 75 | sed 's/^/> /' >mail.txt
    local m="rm -f out.bin; $cli restore -q -o out.bin mail.txt"
    pair "restore of it quoted, re-wrapped at 75  vs  cat" "$m" "rm -f out.cat; cat mail.txt >out.cat"
    cmp -s src.bin out.bin || { echo "the quoted text restored other bytes" >&2; exit 1; }
    # One line of pairs against lines of 32 bytes (target <= 1.3x).
    "$cli" to-text -q -f -l 0 -o one.txt src.bin >/dev/null
    pair "restore of one line (-l 0)  vs  of 32-byte lines" "rm -f out.bin; $cli restore -q -o out.bin one.txt" "$r"
    cmp -s src.bin out.bin || { echo "the one-line text restored other bytes" >&2; exit 1; }
    # The default checks (the bytes' CRC-32 and the header's own), taken as the bytes are copied,
    # against the plain text of --no-checksum both ways.
    "$cli" to-text -q -f --no-checksum -o plain.txt src.bin >/dev/null
    pair "to-text (checks)  vs  to-text --no-checksum" "$q" "rm -f out.txt; $cli to-text -q --no-checksum -o out.txt src.bin"
    pair "restore of a checked text  vs  of a plain one" "$r" "rm -f out.bin; $cli restore -q -o out.bin plain.txt"
    cmp -s src.bin out.bin || { echo "the plain text restored other bytes" >&2; exit 1; }
    # Against an earlier build's --checksum, when HQ_BASELINE_CLI names one (target <= 1.05x both ways).
    if [[ -n "${HQ_BASELINE_CLI:-}" ]]; then
        "$HQ_BASELINE_CLI" to-text -q -f --checksum -o sum.txt src.bin >/dev/null
        pair "to-text (checks)  vs  the earlier to-text --checksum" "$q" \
            "rm -f out.txt; $HQ_BASELINE_CLI to-text -q --checksum -o out.txt src.bin"
        pair "restore (checks)  vs  the earlier restore of its --checksum text" "$r" \
            "rm -f out.bin; $HQ_BASELINE_CLI restore -q -o out.bin sum.txt"
    fi
    echo "  peak memory: to-text $(peak_kb "$cli to-text -q -f -o out.txt src.bin") KB, restore $(peak_kb "$cli restore -q -f -o out.bin text.txt") KB"
    rm -f src.bin src.txt text.txt mail.txt one.txt sum.txt plain.txt out.*
}

# parts_report: a file written in 4 parts against it in one text, each restored into a folder beside
# the texts (target <= 1.2x one text, and a peak of at most 32768 KB). Each part carries its own
# checksum, so the 4 parts are also set against one text with --checksum.
parts_report() {
    local size=26214400 one n parts
    head -c "$size" /dev/urandom >src.bin
    "$cli" to-text -q -f src.bin >/dev/null
    "$cli" to-text -q -f --checksum -o sum.txt src.bin >/dev/null
    one=$(stat -c %s src.txt)
    # A quarter of the one text, with room for the longer header each part carries.
    n=$(((one + 3) / 4 + 4096))
    "$cli" to-text -q -f --part-size "$n" src.bin >/dev/null
    parts=(src.part*-of-*.txt)
    ((${#parts[@]} == 4)) || { echo "--part-size $n gave ${#parts[@]} parts, not 4" >&2; exit 1; }
    mkdir -p rst
    echo "== 25 MiB file: $size bytes, one text of $one bytes, 4 parts of at most $n bytes (median of $runs runs; A vs B)"
    local p="rm -f rst/src.bin; $cli restore -q -o rst ${parts[*]}"
    pair "restore from 4 parts  vs  from one text" "$p" "rm -f rst/src.bin; $cli restore -q -o rst src.txt"
    pair "restore from 4 parts  vs  one text --checksum" "$p" "rm -f rst/src.bin; $cli restore -q -o rst sum.txt"
    cmp -s src.bin rst/src.bin || { echo "the one checksummed text restored other bytes" >&2; exit 1; }
    echo "  peak memory: restore from 4 parts $(peak_kb "$cli restore -q -f -o rst ${parts[*]}") KB (target <= 32768 KB)," \
        "from one text $(peak_kb "$cli restore -q -f -o rst src.txt") KB"
    "$cli" restore -q -f -o rst "${parts[@]}" >/dev/null
    cmp -s src.bin rst/src.bin || { echo "the 4 parts restored other bytes" >&2; exit 1; }
    rm -rf src.bin src.txt sum.txt "${parts[@]}" rst
}

report "2,000,000-byte file (the window's limit)" 2000000
report "50 MB file" 50000000
parts_report

if ((big_mb > 0)); then
    echo "== peak memory, $big_mb MB file"
    head -c "$((big_mb * 1024 * 1024))" /dev/urandom >big.bin
    for ll in 32 0; do
        kb=$(peak_kb "$cli to-text -q -f -l $ll -o big.txt big.bin")
        kr=$(peak_kb "$cli restore -q -f -o big.out big.txt")
        cmp -s big.bin big.out || { echo "restored file differs from the source" >&2; exit 1; }
        echo "  --line-length $ll: to-text $kb KB, restore $kr KB (target <= 32768 KB)"
        rm -f big.txt big.out
    done
fi
