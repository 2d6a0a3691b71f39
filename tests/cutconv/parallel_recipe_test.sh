#!/usr/bin/env bash
# The README's recipe for spreading a batch with GNU parallel, run here with
# parallel's own job slots on this machine (--sshlogin 2/:): a run stopped
# part way by SIGHUP (parallel's own way to stop starting jobs and let the
# running ones finish) and resumed from its job log converts every file once,
# redoes nothing that the log holds as done, and loses none. Skipped (77)
# without parallel.
#
#   parallel_recipe_test.sh CUTCONV
set -u
CUTCONV=$(realpath "$1")
if ! parallel --version 2>/dev/null | grep -q "GNU parallel"; then
  echo "skipped: GNU parallel is not installed (Debian: parallel)"
  exit 77
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

# Twelve small PNG images, made by cutconv from a CUT file of a 2 x 1 run.
printf '\002\000\001\000\000\000\003\000\202\007\000' > seed.cut
"$CUTCONV" decode -q -o seed.png seed.cut 2>/dev/null || fail "cannot make the images"
mkdir -p photos
for i in $(seq -w 1 12); do cp seed.png "photos/p$i.png"; done
find photos -name '*.png' | sort > list.txt

# The recipe (README: "A batch too large for one machine").
recipe() {
  exec parallel --will-cite --joblog jobs.log --resume-failed --sshlogin 2/: --delay 0.2 \
    "$CUTCONV" encode -n --json -d out {} :::: list.txt >> results.jsonl
}

recipe &  # the background shell becomes parallel, which the stop reaches
runner=$!
for _ in $(seq 1 300); do
  [ "$(($(wc -l < jobs.log 2>/dev/null || echo 1) - 1))" -ge 3 ] && break
  sleep 0.1
done
kill -HUP "$runner" 2>/dev/null  # no new jobs; the running ones finish
wait "$runner"
first=$(($(wc -l < jobs.log) - 1))
[ "$first" -ge 3 ] && [ "$first" -lt 12 ] || fail "the first run did $first of 12 jobs, not part of them"
# The jobs the first run finished: exit value and signal both 0.
tail -n +2 jobs.log | awk -F'\t' '$7 == 0 && $8 == 0' | cut -f9- | sed 's/.* //' | sort > done-first.txt
records=$(wc -l < results.jsonl)

(recipe) || fail "the resumed run failed"
second=$(tail -n +$((records + 1)) results.jsonl)
while read -r input; do
  grep -qF "\"input\":\"$input\"" <<<"$second" && fail "the resumed run redid $input"
done < done-first.txt

done_jobs=$(tail -n +2 jobs.log | awk -F'\t' '$7 == 0 && $8 == 0' | cut -f9- | sed 's/.* //' | sort | uniq -c)
[ "$(wc -l <<<"$done_jobs")" -eq 12 ] && ! grep -qv '^ *1 ' <<<"$done_jobs" ||
  fail "the job log does not hold each of the 12 jobs done once: $done_jobs"
while read -r input; do
  stem=$(basename "$input" .png)
  [ -f "out/$stem.cut" ] && [ -f "out/$stem.PAL" ] || fail "$input was lost: no out/$stem.cut"
  converted=$(grep -cF "\"input\":\"$input\",\"outputs\":[\"out/$stem.cut\",\"out/$stem.PAL\"],\"status\":\"converted\"" results.jsonl)
  [ "$converted" -eq 1 ] || fail "$input was converted $converted times"
done < list.txt
grep -q '"status":"failed"' results.jsonl && fail "a job failed: $(grep failed results.jsonl)"
echo "ok: 12 files converted once over two runs ($first before the stop)"
