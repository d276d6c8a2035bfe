#!/usr/bin/env bash
# The real halvorine-batch on documents that `bench_package --make FOLDER` made, beside cp -r of
# the same files: runs interleaved (cp, then each format with the default jobs, --jobs 1 and
# --jobs 2), medians of ROUNDS rounds; each ratio is the median of the rounds' own ratios (a
# round's change against the cp of the same round), so that a busy moment moves both sides.
# Then the peak memory of a change of 100 documents and of all of them (GNU time's %M).
# Usage: bench/bench_cli.sh BUILD_FOLDER DOCUMENTS_FOLDER [ROUNDS, default 3]
set -euo pipefail
build=$(cd "$1" && pwd)
docs=$(cd "$2" && pwd)
rounds=${3:-3}
# The build's own program, never a packed copy (cpack leaves older ones below _CPack_Packages).
batch="$build/halvorine-batch"
[ -x "$batch" ] || batch="$build/src/batch/halvorine-batch"
[ -x "$batch" ] || { echo "no halvorine-batch in $build" >&2; exit 2; }
scratch=$(mktemp -d "$docs/run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Seconds of wall time of one command, its output folder new and empty. The clock is the
# shell's own: a `date` started to read it would put its own start (5 ms here) into each figure.
timed() {
  local out=$1; shift
  rm -rf "$out"
  mkdir -p "$out"
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

change() { # format jobs (empty: the default) out
  "$batch" --engine package ${2:+--jobs "$2"} --extension "$1" --title T --subject S --keywords "one, two" \
    --comments C -o "$3" "$docs/$1"
}
list() { "$batch" --list --json --extension "$1" --jobs "$2" "$docs/$1"; }

# How much of a second core the machine gives now: two processor-bound processes side by side
# against one after the other (1.0: no second core; 0.5: a whole one).
cores() {
  head -c 100000000 /dev/zero >"$scratch/zero"
  local one two
  one=$(timed "$scratch/c" sh -c "sha256sum '$scratch/zero'; sha256sum '$scratch/zero'")
  two=$(timed "$scratch/c" sh -c "sha256sum '$scratch/zero' & sha256sum '$scratch/zero'; wait")
  rm -f "$scratch/zero"
  printf 'side by side / one after the other: %.2f\n' "$(echo "$two / $one" | bc -l)"
}
cores

formats=()
for f in odt docx xlsx ods fodt; do [ -d "$docs/$f" ] && formats+=("$f"); done
declare -A t
for ((r = 1; r <= rounds; ++r)); do
  for f in "${formats[@]}"; do
    c=$(timed "$scratch/cp" cp -r "$docs/$f" "$scratch/cp/$f")
    d=$(timed "$scratch/out" change "$f" "" "$scratch/out")
    # One and two jobs take turns at going first, so that a machine growing busier or quieter
    # within a round favours neither.
    if ((r % 2)); then
      a=$(timed "$scratch/out" change "$f" 1 "$scratch/out")
      b=$(timed "$scratch/out" change "$f" 2 "$scratch/out")
    else
      b=$(timed "$scratch/out" change "$f" 2 "$scratch/out")
      a=$(timed "$scratch/out" change "$f" 1 "$scratch/out")
    fi
    t[cp-$f]+="$c "
    t[jd-$f]+="$d "
    t[j1-$f]+="$a "
    t[j2-$f]+="$b "
    t[rd-$f]+="$(echo "$d / $c" | bc -l) "
    t[r1-$f]+="$(echo "$a / $c" | bc -l) "
    t[r12-$f]+="$(echo "$a / $b" | bc -l) "
  done
  t[list1]+="$(timed "$scratch/out" list odt 1) "
  t[list2]+="$(timed "$scratch/out" list odt 2) "
done

n=$(ls "$docs/odt" | wc -l)
of() { tr ' ' '\n' <<<"${t[$1]}" | grep . | median; }
printf '%-6s %8s %9s %6s %9s %6s %9s %8s\n' format "cp s" "default s" "x cp" "jobs 1 s" "x cp" "jobs 2 s" "j1 / j2"
for f in "${formats[@]}"; do
  printf '%-6s %8.3f %9.3f %6.1f %9.3f %6.1f %9.3f %8.2f\n' "$f" "$(of cp-$f)" "$(of jd-$f)" "$(of rd-$f)" \
    "$(of j1-$f)" "$(of r1-$f)" "$(of j2-$f)" "$(of r12-$f)"
done
for j in 1 2; do
  l=$(tr ' ' '\n' <<<"${t[list$j]}" | grep . | median)
  printf -- '--list --json, .odt, --jobs %s: %.3f s, %.0f documents/s\n' "$j" "$l" "$(echo "$n / $l" | bc -l)"
done
# Peak memory: the first 100 documents and all of them, one job.
mkdir -p "$scratch/hundred"
all=("$docs/odt"/*)
cp "${all[@]:0:100}" "$scratch/hundred/"
for folder in "$scratch/hundred" "$docs/odt"; do
  rm -rf "$scratch/out" && mkdir -p "$scratch/out"
  kb=$(/usr/bin/time -f %M "$batch" --engine package --jobs 1 --title T -o "$scratch/out" "$folder" 2>&1 >/dev/null | tail -1)
  printf 'peak memory, %s documents: %s KB\n' "$(ls "$folder" | wc -l)" "$kb"
done
cores
