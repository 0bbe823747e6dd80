#!/usr/bin/env bash
# Times a whole installation, headless: a database of 3,000 illustrations on
# 25 index floppies and a supplement of 300 illustrations (1,485 keys), phase
# 1 and phases 2 and 3, on a fresh copy each run. Prints each run's wall time
# and the time of the copy alone.
#   benchmarks/install.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin/vrmkdb" --layout hard --illustrations 3000 --supplement 300 --seed 7 "$work/db" >/dev/null
keys="$work/keys.txt"
printf 'NNN<Enter>' >"$keys"
for _ in $(seq 20); do printf '<Enter>' >>"$keys"; done
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
for i in $(seq "$runs"); do
  rm -rf "$work/run"
  t0=$(date +%s%N)
  cp -a "$work/db" "$work/run"
  copy=$(ms "$t0")
  t1=$(date +%s%N)
  (cd "$work/run" && VORA_SCREEN=headless VORA_KEYS="$keys" VORA_DRIVES=C=. "$bin/vrpass1")
  echo "run $i: installation $(ms "$t1") ms (the copy of the database before it: $copy ms)"
done
(cd "$work/run" && VORA_DRIVES=C=. "$bin/vrcheck")
