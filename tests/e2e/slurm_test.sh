#!/bin/bash
# A one-node Slurm cluster started here, in the foreground, as root:
# munged, slurmctld -D and slurmd -D with a configuration written into a
# scratch directory that stands for shared storage. One array job runs
# smfcarve-report --shard K/N over a 1 GiB dump, one task per shard, then
# the merge: the merged report equals the single run's (timing, run
# records and the extracted files' directories aside) and the extracted
# files are the single run's, each once. A task killed with SIGKILL
# mid-shard leaves no partial file, and running it again completes the set.
#
# Usage: slurm_test.sh REPORT_BIN [TASKS]
# Exits 77 (skipped, with the reason) where the host cannot run the
# daemons: not root, the packages missing, or the daemons not starting.
# SLURM_TEST_SCALING=1 also prints the wall and CPU times of the job for
# N = 1, 2, 4, 8, 16 tasks against one run.
set -u
report=$(readlink -f "$1")
tasks=${2:-4}

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" = 0 ] || skip "not root: the daemons run as root"
for tool in munged slurmctld slurmd sbatch sinfo python3; do
  command -v "$tool" >/dev/null || skip "$tool missing (slurm-wlm, munge)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/smfcarve-slurm.XXXXXX")
pids=()
stop_daemons() {
  # Only the daemons started here, by their process ids.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap stop_daemons EXIT

# --- the cluster ------------------------------------------------------------
mkdir -p "$work"/{munge,state,spool,shared} && chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
munged --foreground --force --key-file="$work/munge/munge.key" \
  --socket="$work/munge/socket" --pid-file="$work/munge/pid" \
  --log-file="$work/munge/log" --seed-file="$work/munge/seed" \
  >"$work/munge/out" 2>&1 &
pids+=($!)

node=$(hostname -s)
port=$((20000 + $$ % 20000))
read -r cpus < <(nproc)
cat > "$work/slurm.conf" <<CONF
ClusterName=smfcarve
SlurmctldHost=$node
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
NodeName=$node CPUs=$cpus State=UNKNOWN
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"
for _ in $(seq 50); do [ -S "$work/munge/socket" ] && break; sleep 0.1; done
[ -S "$work/munge/socket" ] || skip "munged did not start: $(tail -3 "$work/munge/log" 2>/dev/null)"
slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
pids+=($!)
up=
for _ in $(seq 150); do
  if sinfo -h -o %t 2>/dev/null | grep -qE '^(idle|mix)'; then up=1; break; fi
  sleep 0.2
done
[ -n "$up" ] || skip "the daemons did not start: $(tail -3 "$work/slurmctld.out" "$work/slurmd.out" 2>/dev/null | tr '\n' ' ')"

# --- the dump: 1 GiB, sparse, with SMFs, rejections and junk ---------------
input="$work/shared/dump.bin"
python3 - "$input" <<'PY'
import random, struct, sys
rng = random.Random(30)
size = 1 << 30
def smf(tracks, n):
    body = b""
    for t in range(tracks):
        events = bytes([0, 0x90, 60 + (n + t) % 40, 100, 0x60, 0x80, 60, 0]) * (1 + n % 7)
        events += b"\x00\xff\x2f\x00"
        body += b"MTrk" + struct.pack(">I", len(events)) + events
    return b"MThd" + struct.pack(">IHHH", 6, 1 if tracks > 1 else 0, tracks, 96) + body
with open(sys.argv[1], "wb") as f:
    f.truncate(size)
    for n in range(600):
        f.seek(rng.randrange(size - 4096))
        kind = n % 5
        if kind == 3:
            f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 3, 96) + b"MTrk\0\0\0\4junk")
        elif kind == 4:
            f.write(bytes(rng.randrange(256) for _ in range(300)))
        else:
            f.write(smf(1 + n % 3, n))
PY

extracts=
if "$report" --help | grep -q -- '--extract'; then
  extracts=1
else
  echo "note: the extraction checks are skipped: smfcarve-report --help does not list --extract"
fi

# The single run, the reference.
if [ -n "$extracts" ]; then
  "$report" --extract "$work/single.d" "$input" >"$work/single.jsonl" \
    || fail "the single run failed"
else
  "$report" "$input" >"$work/single.jsonl" || fail "the single run failed"
fi

# The task each shard runs: its report and its files published under
# their final names only once complete, so that a task killed midway
# leaves nothing a merge takes, and a rerun starts afresh.
cat > "$work/shard.sh" <<'TASK'
#!/bin/bash
k=$SLURM_ARRAY_TASK_ID
out="$SHARED/shard_$k.jsonl"
rm -rf "$SHARED/files_$k" "$out.part"
extract=()
[ -n "$EXTRACTS" ] && extract=(--extract "$SHARED/files_$k")
# The report's process id, for the test that kills it.
$WRAP bash -c 'echo $$ >"$SHARED/task_$0.pid"; exec "$@"' "$k" \
  "$REPORT" --shard "$k/$TASKS" "${extract[@]}" "$INPUT" >"$out.part" \
  && mv "$out.part" "$out"
TASK
chmod +x "$work/shard.sh"
export SHARED="$work/shared" REPORT="$report" INPUT="$input" EXTRACTS="$extracts" WRAP=

run_job() {  # run_job N [ARRAY]: one array job, waited for
  TASKS=$1 sbatch --quiet --wait --array="${2:-0-$(($1 - 1))}" \
    --output="$work/task_%a.out" --export=ALL "$work/shard.sh"
}

# The report lines, without their timing, run records and file
# directories (each shard extracts into its own).
normal() {
  grep -v '^{"run":' "$1" | sed -E 's/"seconds":[0-9.]+/"seconds":0/;
    s#"file":"[^"]*/#"file":"#; s/"(start|end)_time":"[^"]*"//g'
}

check_merge() {  # check_merge N: the shards of N merged equal the single run
  local shards=()
  for k in $(seq 0 $(($1 - 1))); do shards+=("$SHARED/shard_$k.jsonl"); done
  "$report" --merge "${shards[@]}" >"$work/merged.jsonl" || fail "the merge failed"
  diff <(normal "$work/single.jsonl") <(normal "$work/merged.jsonl") >/dev/null \
    || fail "the merged report differs from the single run"
  [ -z "$extracts" ] && return
  (cd "$work/single.d" && find . -type f -printf '%f\n' | sort) >"$work/single.files"
  for k in $(seq 0 $(($1 - 1))); do
    (cd "$SHARED/files_$k" && find . -type f -printf '%f\n')
  done | sort >"$work/shard.files"
  cmp -s "$work/single.files" "$work/shard.files" \
    || fail "the shards' files are not the single run's, each once"
  for k in $(seq 0 $(($1 - 1))); do
    for f in "$SHARED/files_$k"/*; do
      [ -e "$f" ] || continue
      cmp -s "$f" "$work/single.d/$(basename "$f")" || fail "$f differs"
    done
  done
}

run_job "$tasks" || fail "the array job failed: $(cat "$work"/task_*.out)"
check_merge "$tasks"
echo "ok: $tasks shards merged equal the single run"

# --- a task killed mid-shard -----------------------------------------------
victim=$((tasks / 2))
rm -f "$SHARED/shard_$victim.jsonl"
# Every write and file operation of the report held back, so that the kill
# comes while it runs.
if command -v strace >/dev/null; then
  WRAP="strace -f -o /dev/null -e inject=write,openat,pwrite64,linkat,renameat2:delay_enter=200000"
fi
export WRAP
(TASKS=$tasks SLURM_ARRAY_TASK_ID=$victim sbatch --quiet --array="$victim" \
   --output="$work/victim.out" --export=ALL "$work/shard.sh" >"$work/victim.id")
rm -f "$SHARED/task_$victim.pid"
pid=
for _ in $(seq 100); do
  [ -s "$SHARED/task_$victim.pid" ] && pid=$(cat "$SHARED/task_$victim.pid") && break
  sleep 0.1
done
[ -n "${pid:-}" ] || fail "the task to kill did not start"
sleep 0.5
kill -KILL "$pid" || fail "the task ended before it could be killed"
for _ in $(seq 100); do squeue -h | grep -q . || break; sleep 0.2; done
[ ! -e "$SHARED/shard_$victim.jsonl" ] || fail "the killed task left a report"
"$report" --merge "$SHARED"/shard_*.jsonl >/dev/null 2>"$work/missing.err" \
  && fail "the merge took the shards without the killed one"
grep -q "missing: bytes" "$work/missing.err" || fail "the merge did not say what is missing"
if [ -n "$extracts" ] && [ -d "$SHARED/files_$victim" ]; then
  for f in "$SHARED/files_$victim"/* "$SHARED/files_$victim"/.[!.]*; do
    [ -e "$f" ] || continue
    cmp -s "$f" "$work/single.d/$(basename "$f")" \
      || fail "the killed task left a partial file: $f"
  done
fi
WRAP=
export WRAP
run_job "$tasks" "$victim" || fail "the rerun of the killed task failed"
check_merge "$tasks"
echo "ok: a task killed mid-shard left no partial file; its rerun completed the set"

# --- scaling: N tasks against one run -----------------------------------------
if [ "${SLURM_TEST_SCALING:-}" = 1 ]; then
  cpu_of() { awk '{print $14 + $15 + $16 + $17}' "/proc/$1/stat"; }
  tick=$(getconf CLK_TCK)
  /usr/bin/time -f "single: %e s wall, %U+%S s CPU" "$report" "$input" >/dev/null
  for n in 1 2 4 8 16; do
    rm -f "$SHARED"/shard_*.jsonl
    start=$(date +%s.%N)
    cpu=$( { /usr/bin/time -f "%U %S" bash -c "TASKS=$n sbatch --quiet --wait --array=0-$((n - 1)) --output=/dev/null --export=ALL $work/shard.sh" ; } 2>&1 >/dev/null | tail -1)
    end=$(date +%s.%N)
    total=0
    for k in $(seq 0 $((n - 1))); do
      total=$(python3 -c "import json,sys; print($total + json.loads(open('$SHARED/shard_$k.jsonl').readlines()[-1])['summary']['seconds'])")
    done
    echo "N=$n: $(python3 -c "print(round($end - $start, 2))") s wall, tasks' own seconds summed $total"
  done
fi
exit 0
