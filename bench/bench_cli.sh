#!/usr/bin/env bash
# The real halvorine-batch on documents that `bench_package --make FOLDER` made, beside cp -r of
# the same files: runs interleaved (cp, then each format), medians of ROUNDS rounds.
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

# Seconds of wall time of one command, its output folder new and empty.
timed() {
  local out=$1; shift
  rm -rf "$out"
  mkdir -p "$out"
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

change() { # format jobs out
  "$batch" --engine package --jobs "$2" --extension "$1" --title T --subject S --keywords "one, two" \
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

declare -A t
for ((r = 1; r <= rounds; ++r)); do
  for f in odt docx ods fodt; do
    t[cp-$f]+="$(timed "$scratch/cp" cp -r "$docs/$f" "$scratch/cp/$f") "
    t[j1-$f]+="$(timed "$scratch/out" change "$f" 1 "$scratch/out") "
    t[j2-$f]+="$(timed "$scratch/out" change "$f" 2 "$scratch/out") "
  done
  t[list1]+="$(timed "$scratch/out" list odt 1) "
  t[list2]+="$(timed "$scratch/out" list odt 2) "
done

n=$(ls "$docs/odt" | wc -l)
printf '%-6s %10s %10s %10s %10s %10s\n' format "cp s" "jobs 1 s" "x cp" "jobs 2 s" "j1 / j2"
for f in odt docx ods fodt; do
  c=$(tr ' ' '\n' <<<"${t[cp-$f]}" | grep . | median)
  a=$(tr ' ' '\n' <<<"${t[j1-$f]}" | grep . | median)
  b=$(tr ' ' '\n' <<<"${t[j2-$f]}" | grep . | median)
  printf '%-6s %10.3f %10.3f %10.1f %10.3f %10.2f\n' "$f" "$c" "$a" "$(echo "$a / $c" | bc -l)" "$b" "$(echo "$a / $b" | bc -l)"
done
for j in 1 2; do
  l=$(tr ' ' '\n' <<<"${t[list$j]}" | grep . | median)
  printf -- '--list --json, .odt, --jobs %s: %.3f s, %.0f documents/s\n' "$j" "$l" "$(echo "$n / $l" | bc -l)"
done
cores
