#!/usr/bin/env bash
# Times hexquill-cli against basenc and xxd on the same files, in one run, and prints each ratio
# and hexquill's peak memory.
#
#   bench/engine/run.sh [path/to/hexquill-cli] [runs]
#
# Files: 2,000,000 bytes and 200 MB of random data in a scratch folder (HQ_BENCH_DIR, default a
# new folder under /tmp, removed at the end). Each figure is the best of the runs (default 3).
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
cli="${1:-$root/build/bin/hexquill-cli}"
runs="${2:-3}"
[[ -x "$cli" ]] || { echo "hexquill-cli not found at $cli (build it, or pass its path)" >&2; exit 2; }
for tool in basenc xxd /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work="${HQ_BENCH_DIR:-$(mktemp -d /tmp/hq-bench-XXXXXX)}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# best_of NAME CMD...: runs CMD $runs times; sets BEST_S (seconds) and BEST_KB (peak resident KB).
best_of() {
    BEST_S="" BEST_KB=""
    local i s kb
    for ((i = 0; i < runs; i++)); do
        local t0=$EPOCHREALTIME
        /usr/bin/time -f "%M" -o "$work/time.log" "$@" >/dev/null 2>"$work/err.log" ||
            { echo "failed: $*" >&2; cat "$work/err.log" >&2; exit 1; }
        s=$(awk "BEGIN{print $EPOCHREALTIME - $t0}")
        read -r kb <"$work/time.log"
        if [[ -z "$BEST_S" ]] || awk "BEGIN{exit !($s < $BEST_S)}"; then BEST_S=$s; fi
        if [[ -z "$BEST_KB" ]] || ((kb > BEST_KB)); then BEST_KB=$kb; fi
    done
}

# The other programs write to stdout: this puts it on a file (exec keeps the timing to them).
TO_FILE=(sh -c 'out=$1; shift; exec "$@" >"$out"' to_file)

ratio() { awk "BEGIN{ a=$1; b=$2; if (b < 0.0005) b = 0.0005; printf \"%.2f\", a / b }"; }
verdict() { awk "BEGIN{exit !($1)}" && echo "met" || echo "MISSED"; }

report() {
    local label=$1 size=$2 file="$work/src.bin" t="$work/t"
    head -c "$size" /dev/urandom >"$file"
    rm -rf "$t" && mkdir -p "$t"

    best_of "${TO_FILE[@]}" "$work/b16" basenc --base16 "$file";         local basenc_e=$BEST_S
    best_of "${TO_FILE[@]}" "$work/xxd" xxd -p "$file";                  local xxd_e=$BEST_S
    best_of "$cli" to-text --output "$t/src.txt" "$file";        local hq_e=$BEST_S hq_e_kb=$BEST_KB
    best_of "$cli" to-text --quiet --output "$t/src.txt" "$file"; local hq_eq=$BEST_S hq_eq_kb=$BEST_KB

    best_of "${TO_FILE[@]}" "$work/dec" basenc -d --base16 "$work/b16";  local basenc_d=$BEST_S
    best_of "${TO_FILE[@]}" "$work/dec" xxd -r -p "$work/xxd";           local xxd_d=$BEST_S
    best_of "$cli" restore "$t/src.txt";                         local hq_d=$BEST_S hq_d_kb=$BEST_KB
    best_of "$cli" restore --quiet "$t/src.txt";                 local hq_dq=$BEST_S hq_dq_kb=$BEST_KB
    cmp -s "$file" "$t/src.bin" || { echo "restored file differs from the source" >&2; exit 1; }

    local text_size in_kb text_kb
    text_size=$(stat -c %s "$t/src.txt")
    in_kb=$(awk "BEGIN{print $size / 1024}")
    text_kb=$(awk "BEGIN{print $text_size / 1024}")

    echo "== $label: $size bytes in, $text_size bytes of text (best of $runs, seconds)"
    printf '  to-text  with progress %6.3f  quiet %6.3f   basenc --base16 %6.3f   xxd -p %6.3f\n' "$hq_e" "$hq_eq" "$basenc_e" "$xxd_e"
    printf '  restore  with progress %6.3f  quiet %6.3f   basenc -d       %6.3f   xxd -r -p %6.3f\n' "$hq_d" "$hq_dq" "$basenc_d" "$xxd_d"
    local r
    r=$(ratio "$hq_e" "$basenc_e");  echo "  to-text (progress) / basenc      = $r  (target <= 2)    $(verdict "$r <= 2")"
    r=$(ratio "$xxd_e" "$hq_e");     echo "  xxd -p / to-text (progress)      = $r  (target >= 4)    $(verdict "$r >= 4")"
    r=$(ratio "$basenc_d" "$hq_d");  echo "  basenc -d / restore (progress)   = $r  (target >= 2)    $(verdict "$r >= 2")"
    r=$(ratio "$hq_eq" "$basenc_e"); echo "  to-text (quiet) / basenc         = $r  (target <= 1)    $(verdict "$r <= 1")"
    r=$(ratio "$basenc_d" "$hq_dq"); echo "  basenc -d / restore (quiet)      = $r  (target >= 3)    $(verdict "$r >= 3")"
    r=$(ratio "$xxd_d" "$hq_d");     echo "  xxd -r -p / restore (progress)   = $r"
    local m
    m=$(ratio "$(( hq_e_kb > hq_eq_kb ? hq_e_kb : hq_eq_kb ))" "$in_kb")
    echo "  peak memory to-text  $(( hq_e_kb > hq_eq_kb ? hq_e_kb : hq_eq_kb )) KB = $m x input   (target <= 3.5)  $(verdict "$m <= 3.5")"
    m=$(ratio "$(( hq_d_kb > hq_dq_kb ? hq_d_kb : hq_dq_kb ))" "$text_kb")
    echo "  peak memory restore  $(( hq_d_kb > hq_dq_kb ? hq_d_kb : hq_dq_kb )) KB = $m x text    (target <= 2.5)  $(verdict "$m <= 2.5")"
}

report "2,000,000-byte file" 2000000
report "200 MB file" 200000000
