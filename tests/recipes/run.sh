#!/bin/bash
# Runs the README's two multi-machine recipes on this machine: GNU parallel
# with two "hosts" reached through a stand-in for ssh, and a Slurm array's
# tasks run one after the other; first in scenarios (a killed batch, a flat
# output folder, a file added after the manifest), then the README's own lines
# word for word, with stand-ins for ssh and sbatch on the PATH. Over names with spaces,
# quotes, a leading dash and a line break, in three folders that share names:
# every input is converted once, a killed batch resumes, the ledgers merge
# into each input's last state (one merge line for both recipes), a clash
# between chunks is found, and a damaged document fails once in each run: it is
# no host's fault, so nothing is retried for it and the batch succeeds.
# Usage: tests/recipes/run.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap '[ -n "${KEEP_RECIPES_WORK:-}" ] || rm -rf "$work"' EXIT
# Nothing of the real user's: settings and caches in the scratch folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache TEMP=$work/temp
# parallel's remote workers run their command in $SHELL, as an ssh login sets it.
export SHELL=${SHELL:-/bin/sh}
mkdir -p "$HOME" "$TEMP" "$work/bin"
ln -s "$program" "$work/bin/pelvorin"
export PATH=$work/bin:$PATH
archive=$work/archive
fail() {
    echo "recipes: $*" >&2
    exit 1
}
# Counts NUL-terminated records.
records() { tr -cd '\0' | wc -c; }

names=("plain.ps" "with space.ps" "it's.ps" 'say "hi".ps' "-dash.ps" $'new\nline.ps' "index.ps")
for folder in a b "c d"; do
    mkdir -p "$archive/$folder"
    for name in "${names[@]}"; do
        printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (%s) show showpage\n' \
            "$folder" >"$archive/$folder/$name"
    done
done
printf '%%!PS\n} damaged {\n' >"$archive/a/damaged.ps"
inputs=$(find "$archive" -name '*.ps' -print0 | records)
[ "$inputs" -eq 22 ] || fail "expected 22 inputs, made $inputs"

# The GNU parallel recipe, with a ledger folder for each run.
parallel_recipe() {
    local run=$work/ledger/$1 out=$2
    shift 2
    mkdir -p "$run"
    find "$archive" -name '*.ps' -print0 |
        parallel --will-cite --pipe --recend '\0' -N4 --ssh "$here/fake-ssh" --sshlogin 1/host1,1/host2 \
            --joblog "$run/jobs.log" --retries 3 \
            'pelvorin --convert -0 --quiet --skip-existing --resolution 20 '"$*"' \
              --report '"$run"'/chunk-{#}.jsonl -o '"$out"' -; s=$?; [ $s -ne 1 ] || s=0; exit $s'
}
# A damaged document fails once in a run, however many hosts: no retry for it.
failed_once() { # run
    local lines
    lines=$(cat "$work/ledger/$1"/chunk-*.jsonl | jq -s '[.[] | select(.input and (.input | endswith("damaged.ps")))] | length')
    [ "$lines" -eq 1 ] || fail "run $1 holds $lines ledger lines for the damaged document, not 1"
}
out=$work/out
mkdir -p "$out"
# A batch that dies (the machine running parallel killed) after its first results ...
# (a session of its own, so that the whole batch can be killed at once).
setsid bash -c "$(declare -f parallel_recipe); work='$work' archive='$archive' here='$here' \
    parallel_recipe 1-killed '$out' --keep-tree --relative-to '$archive'" >/dev/null 2>&1 &
batch=$!
disown "$batch"
for _ in $(seq 1 200); do
    [ "$(find "$out" -name '*.tif' -print0 | records)" -ge 3 ] && break
    sleep 0.05
done
# Everything in the batch's session goes at once, also parallel's workers,
# which lead groups of their own (the converters end with their program).
while pgrep -s "$batch" >/dev/null; do
    pkill -KILL -s "$batch" || true
    sleep 0.05
done
for _ in $(seq 1 100); do
    pgrep -f "$work/bin/pelvorin" >/dev/null || break
    sleep 0.05
done
before=$(find "$out" -name '*.tif' -print0 | records)
if [ "$before" -lt 3 ] || [ "$before" -ge 21 ]; then
    fail "the killed batch left $before results"
fi
# ... is resumed by running it again: what was done is up to date, the rest converts.
parallel_recipe 2-resumed "$out" --keep-tree --relative-to "$archive" || fail "the resumed batch failed"
failed_once 2-resumed
[ "$(find "$out" -name '*.tif' -print0 | records)" -eq 21 ] || fail "not every good input has its TIFF"
for folder in a b "c d"; do
    for name in "${names[@]}"; do
        [ -f "$out/$folder/${name%.ps}.tif" ] || fail "no TIFF for $folder/$name"
    done
done
# The README's merge: each input's last state over every run.
final=$(jq -s -c 'map(select(.input)) | group_by(.input) | map(last)' "$work"/ledger/*/*.jsonl)
[ "$(jq length <<<"$final")" -eq 22 ] || fail "the merged ledgers do not hold every input once"
[ "$(jq '[.[] | select(.status == "converted" or .status == "up to date")] | length' <<<"$final")" -eq 21 ] ||
    fail "the merged ledgers hold a good input that is not done"
[ "$(jq '[.[] | select(.status == "failed")] | length' <<<"$final")" -eq 1 ] ||
    fail "the merged ledgers do not hold the damaged document as failed"
up_to_date=$(cat "$work"/ledger/2-resumed/chunk-*.jsonl | jq -s '[.[] | select(.status == "up to date")] | length')
[ "$up_to_date" -eq "$before" ] || fail "the resumed batch converted again what was done ($up_to_date of $before up to date)"
jq -e -s 'any(.[]; .input | test("new\nline"))' "$work"/ledger/2-resumed/chunk-*.jsonl >/dev/null ||
    fail "a name with a line break did not survive the ledger"

# Without --keep-tree, equal names from different chunks meet in one folder:
# the batch fails, and the README's clash line names them.
flat=$work/flat
mkdir -p "$flat"
parallel_recipe 3-flat "$flat" >/dev/null 2>&1 || fail "a batch with clashes was retried or failed"
clashes=$(jq -s -r 'map(select(.status == "converted")) | group_by(.results[0])
    | map(select((map(.input) | unique | length) > 1)) | .[] | "clash: \(.[0].results[0])"' "$work"/ledger/*/*.jsonl)
grep -q "$flat/index.tif" <<<"$clashes" || fail "the clash line did not find index.tif: $clashes"

# The Slurm recipe: one manifest before submission; tasks in two locales, and
# a file added after the manifest, which the next manifest takes.
find "$archive" -name '*.ps' -print0 >"$work/manifest"
printf '%%!PS\nshowpage\n' >"$archive/a/late.ps"
slurm=$work/slurm
mkdir -p "$slurm"
for task in 1 2 3 4 5; do
    locale=C
    [ $((task % 2)) -eq 1 ] || locale=C.UTF-8
    status=0
    SLURM_ARRAY_JOB_ID=7 LC_ALL=$locale SLURM_ARRAY_TASK_ID=$task SLURM_CPUS_PER_TASK=1 sh -c '
        mkdir -p "$0/slurm-$SLURM_ARRAY_JOB_ID" &&
        pelvorin --convert -0 --files-from "$1/manifest" --shard "$SLURM_ARRAY_TASK_ID/5" --skip-existing \
            --keep-tree --relative-to "$2" --quiet --resolution 20 \
            --report "$0/slurm-$SLURM_ARRAY_JOB_ID/task-$SLURM_ARRAY_TASK_ID.jsonl" -o "$3"' \
        "$work/ledger" "$work" "$archive" "$slurm" || status=$?
    # 1: the damaged document, in the task's ledger; anything else is the node's.
    [ "$status" -le 1 ] || fail "task $task failed with $status"
done
converted=$(cat "$work"/ledger/slurm-7/task-*.jsonl | jq -s '[.[] | select(.status == "converted") | .input]')
[ "$(jq length <<<"$converted")" -eq 21 ] || fail "the tasks converted $(jq length <<<"$converted") inputs, not 21"
[ "$(jq 'unique | length' <<<"$converted")" -eq 21 ] || fail "an input was converted by two tasks"
[ ! -e "$slurm/a/late.tif" ] || fail "a file outside the manifest was converted"
# The README's own lines, word for word: only the folders (/archive, /shared)
# are the test's, and ssh and sbatch are stand-ins on the PATH that run here.
readme=$here/../../README.md
readme_block() { # the first sh block of the README that holds this text
    awk -v key="$1" '/^```sh$/ { inside = 1; block = ""; next }
        inside && /^```$/ { inside = 0; if (index(block, key)) { printf "%s", block; exit } next }
        inside { block = block $0 "\n" }' "$readme"
}
shared=$work/shared
mkdir -p "$shared/out" "$shared/ledger"
ln -s "$here/fake-ssh" "$work/bin/ssh"
ln -s "$here/fake-sbatch" "$work/bin/sbatch"
as_here() { sed -e "s#/archive#$archive#g" -e "s#/shared#$shared#g"; }
readme_block 'parallel --pipe' | as_here | bash || fail "the README's parallel recipe failed"
readme_block 'sbatch --array' | as_here | bash >/dev/null || fail "the README's Slurm recipe failed"
merge=$(readme_block 'group_by(.input) | map(last)' | as_here)
[ -n "$merge" ] || fail "the README's merge lines were not found"
last_states=$(bash -c "$merge" 2>&1) || fail "the README's merge lines failed: $last_states"
[ "$(grep -c '"status":"converted"\|"status":"up to date"' <<<"$last_states")" -eq 22 ] ||
    fail "the README's merge does not hold every good input's last state: $last_states"
grep damaged <<<"$last_states" | grep -q '"status":"failed"' || fail "the README's merge lost the damaged document"
jobs_failed=$(awk 'NR > 1 && $7 != 0' "$shared"/ledger/*/jobs.log | wc -l)
[ "$jobs_failed" -eq 0 ] || fail "the README's parallel recipe retried or failed $jobs_failed chunks"

# One merge line for both recipes: every input's last state, the slurm tasks' among them.
merged=$(jq -s -c 'map(select(.input)) | group_by(.input) | map(last) | .[]' "$work"/ledger/*/*.jsonl | jq -s length)
[ "$merged" -eq 22 ] || fail "the merge of both recipes' ledgers holds $merged inputs, not 22"
echo "recipes: both recipes convert every input once"
