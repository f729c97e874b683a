#!/usr/bin/env bash
# Fails the system calls of one smfcarve run on files, one call at a time,
# and checks that every run either completes exactly or stops with an error
# message, leaving only complete outputs behind.
#
# Usage: fault_injection.sh SMFCARVE_BINARY
#
# The input holds several SMFs of several 2048-byte blocks each, with junk
# and a rejected header between them, spread over a few slices. For
# each kind of call (openat, read, write, lseek, close and the other file
# calls the tool makes) a clean traced run gives the number of calls; then
# run N fails the Nth call of that kind (ENOSPC for writes, EIO for the
# rest, and once more with EINTR for opens, reads and writes). The calls
# that publish an output (link, rename) are among them; the whole matrix
# runs again with unnamed files (O_TMPFILE) refused, so that every output
# is written under a temporary name, and once more with the link of an
# unnamed file's descriptor (AT_EMPTY_PATH) refused, so that each one is
# linked in through /proc. Calls made
# before the banner belong to the dynamic loader and the C runtime (and the
# sanitizer runtime in sanitizer builds): failing them only keeps the
# program from starting, so counting starts with the banner write, the
# program's first call of its own. The same input is then run under the
# name of its own first output (SOUNDT00.MID), which must stop the run
# before anything is written, whatever call fails.
#
# All of it runs twice: held to one processor, where the tool uses no
# threads and every call is failed in turn; then with every processor,
# where the tool writes and indexes on threads of its own, and where each
# thread start is also refused (EAGAIN, as under a process limit): such a
# run must end exactly as the clean one. strace counts
# the calls of each thread apart, so there the nth call fails in every
# thread that makes one: the texts of all failed stderr writes are lost,
# and when calls on several files failed, only the two ways below apply.
#
# Every run must end one of two ways:
#   status 0: stderr is exactly banner, announcements, "end of file.";
#             every output present and byte-exact;
#   status 1: stderr is banner, announcements, one error message, no
#             "end of file."; the outputs present are the first ones in
#             order, each byte-exact; the incomplete one is gone.
# A failed write to stderr only loses that text (none when it was merely
# interrupted): the run must go on to status 0. A failed call on the input
# or an output must end with the message that names it. The input must
# stay unchanged.
#
# Exit status: 0 all runs held, 1 a run did not, 77 strace is missing or
# cannot trace here (an error instead when CI is set) or SMFCARVE_LAUNCHER
# names an emulator to run the tool through. FAULT_KEEP=1 keeps
# the scratch directory.
set -u
shopt -s nullglob dotglob
export LC_ALL=C

if [ $# -ne 1 ]; then
  echo "usage: $0 SMFCARVE_BINARY" >&2
  exit 2
fi
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if [ ! -x "$tool" ]; then
  echo "not an executable: $1" >&2
  exit 1
fi

unavailable() {
  if [ -n "${CI:-}" ]; then
    echo "fault injection needs strace: $1" >&2
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}
# Under an emulator (qemu-user in a cross build) strace would see and fail
# the emulator's own calls, which are not the tool's.
if [ -n "${SMFCARVE_LAUNCHER:-}" ]; then
  echo "skipped: the tool runs through $SMFCARVE_LAUNCHER, whose system" \
    "calls strace cannot tell from the tool's"
  exit 77
fi
command -v strace >/dev/null 2>&1 || unavailable "strace is not installed"
strace -o /dev/null true >/dev/null 2>&1 ||
  unavailable "strace cannot trace processes here"

# LeakSanitizer cannot run under a tracer; the leak check runs elsewhere.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d "${TMPDIR:-/tmp}/smfcarve-fault-XXXXXX") || exit 1
if [ -z "${FAULT_KEEP:-}" ]; then
  trap 'rm -rf "$work"' EXIT
else
  echo "keeping $work"
fi

# ---------------------------------------------------------------- input

# Writes $2 bytes of the endless repetition of the text $1.
cycle() { yes "$1" 2>/dev/null | tr -d '\n' | head -c "$2"; }

# Writes the bytes whose decimal values are the arguments.
bytes() {
  local format='' value
  for value in "$@"; do format+=$(printf '\\%03o' "$value"); done
  printf "$format"
}
be16() { bytes $(($1 >> 8 & 255)) $(($1 & 255)); }
be32() {
  bytes $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) \
    $(($1 & 255))
}

# Track data without any tag or end-of-track bytes: no 'M', no FF.
alphabet='abcdefghijklnopqrstuvwxyz0123456789'
track_data() {
  local shift=$(($2 % ${#alphabet}))
  cycle "${alphabet:shift}${alphabet:0:shift}" "$1"
}

# Writes an SMF of format $1 whose tracks hold $3, $4 ... data bytes each
# (plus the final end-of-track event); $2 seeds the data.
smf() {
  local format=$1 seed=$2 length
  shift 2
  printf 'MThd'
  be32 6
  be16 "$format"
  be16 $#
  be16 96
  for length in "$@"; do
    printf 'MTrk'
    be32 $((length + 4))
    track_data "$length" "$seed"
    bytes 0 255 47 0
    seed=$((seed + 7))
  done
}

# Junk with near misses of every tag but no whole one.
junk() { cycle 'xMThqMTr'$'\377''/'$'\001''zMTh.MT'$'\377''wvut' "$1"; }

size_of() { stat -c %s "$1"; }

# Pads the input with junk up to offset $1.
pad_to() { junk $(($1 - $(size_of "$input"))) >>"$input"; }

mkdir "$work/expected"
input=$work/GAME.DAT
expected_names=()
# Appends an SMF (arguments as for smf) to the input as the next output.
add_smf() {
  local name
  name=$(printf 'GAME%02d.MID' ${#expected_names[@]})
  smf "$@" >"$work/expected/$name"
  cat "$work/expected/$name" >>"$input"
  expected_names+=("$name")
}

block=2048
# The tool's slice, the unit it reads and indexes, from its source when that
# is beside this script: the input must span several slices so that reads
# happen again and again.
slice=$((512 * 1024))
header=$(dirname "$0")/../src/scan/slice.h
if [ -f "$header" ]; then
  size=$(sed -nE 's/^const size_t kDefaultSliceSize = ([0-9 *]+);$/\1/p' \
    "$header")
  [ -n "$size" ] && slice=$((size))
fi
: >"$input"
junk 1500 >>"$input"
add_smf 0 1 $((3 * block + 100))
junk 1200 >>"$input"
# A format 2 header: rejected, scanning goes on 12 bytes past it.
{ printf 'MThd'; be32 6; be16 2; be16 1; be16 96; } >>"$input"
junk 1800 >>"$input"
add_smf 1 2 3000 5000 4100
# One SMF across the first slice boundary, exactly five blocks long.
pad_to $((slice - 3000))
add_smf 0 3 $((5 * block - 26))
# Two joined SMFs across the second boundary, the first one byte over four
# blocks.
pad_to $((2 * slice - 5000))
add_smf 0 4 $((4 * block + 1 - 26))
add_smf 1 5 2500 2400
pad_to $((2 * slice + slice / 2))

program_name=$(basename "$tool")
msg_end='end of file.'
msg_read='cannot read input file.'
msg_write='cannot write file for output.'
msg_open='cannot open file for output.'
msg_usage="usage : $program_name [input file name]"
fatal_messages=("$msg_read" "$msg_write" "$msg_open" "$msg_usage"
  'cannot allocate memory.')

# ---------------------------------------------------------------- runs

run_dir=$work/run
err_file=$work/stderr
trace_file=$work/trace

# Injections made in every run of a scenario, besides the one under test
# (strace arguments).
scenario_injections=()

# Runs the tool in a fresh directory holding a copy of the input, under
# strace with the arguments given; sets `status`.
# With one processor the tool runs on its main thread alone; with threads
# each thread is traced to a file of its own (so that no call is split in
# two lines), and the files are joined, each line led by its thread's id,
# the main thread's first.
run_tool() {
  local part n
  rm -rf "$run_dir"
  mkdir "$run_dir"
  cp "$input" "$run_dir/$input_name"
  rm -f "$trace_file" "$trace_file".part.*
  if [ "$mode" = one ]; then
    (cd "$run_dir" &&
      exec timeout 60 taskset -c "$one_cpu" strace -f -qq -s 200 \
        -o "$trace_file" \
        ${scenario_injections[@]+"${scenario_injections[@]}"} "$@" \
        "$tool" "$input_name") 2>"$err_file"
    status=$?
    return
  fi
  # Only the calls on the input, the outputs and stderr are traced and
  # counted: the threads of the C library and of a sanitizer runtime make
  # calls of their own, which are no part of the run.
  local -a paths=(-P "$run_dir/$input_name" -P "$err_file")
  for part in GAME SOUNDT; do
    for n in 0 1 2 3 4 5 6 7 8 9; do
      paths+=(-P "$run_dir/${part}0$n.MID")
    done
  done
  (cd "$run_dir" &&
    exec timeout 60 strace -ff -qq -s 200 -o "$trace_file.part" \
      "${paths[@]}" ${scenario_injections[@]+"${scenario_injections[@]}"} \
      "$@" "$tool" "$input_name") 2>"$err_file"
  status=$?
  # The main thread's calls come first: it is the thread that writes the
  # banner. Process ids wrap around (at 32768 by default), so the lowest
  # id need not be the main thread's.
  local main_part
  main_part=$(grep -l -E '^(write|writev)\(2, "smfcarve - ' \
    "$trace_file".part.* 2>/dev/null | head -n 1)
  for part in $main_part $(ls "$trace_file".part.* 2>/dev/null |
    grep -v -x -F "${main_part:-/}" | sort -t. -k3 -n); do
    sed "s/^/${part##*.} /" "$part" >>"$trace_file"
  done
  rm -f "$trace_file".part.*
  touch "$trace_file"
}

# Prints the texts of the injected writes to standard error, each ended by
# a NUL.
injected_stderr_texts() {
  sed -nE 's/^[0-9]+ +write\(2, "(([^"\\]|\\.)*)".*\(INJECTED\)$/\1/p' \
    "$trace_file" | while IFS= read -r text; do
    printf '%b\0' "$text"
  done
}

# Sets `content` to the whole of file $1, trailing newlines included.
read_content() {
  content=$(cat "$1"; printf x)
  content=${content%x}
}

banner=''
# Sets `lines` to the stderr text of a run that announced $1 outputs and
# ended with message $2.
expected_stderr() {
  local i
  lines="$banner"$'\n'
  for ((i = 0; i < $1; i++)); do lines+="now output #$i SMF."$'\n'; done
  lines+="$2"$'\n'
}

# Checks the run just made; the arguments are the texts whose writes to
# stderr were failed. Sets `present` (outputs found, all in order and
# exact) and prints what is wrong, nothing when the run held.
check_run() {
  local name j total=${#expected_names[@]} actual a m lost
  present=0
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    if [ "$status" -eq 124 ]; then
      echo "no end within 60 s"
    elif [ "$status" -gt 128 ]; then
      echo "killed by signal $((status - 128))"
    else
      echo "status $status"
    fi
    return
  fi
  if ! cmp -s "$input" "$run_dir/$input_name"; then
    echo "input changed"
  fi
  for name in "$run_dir"/*; do
    name=${name##*/}
    [ "$name" = "$input_name" ] && continue
    if [ ! -f "$work/expected/$name" ]; then
      echo "unexpected file $name"
    elif ! cmp -s "$work/expected/$name" "$run_dir/$name"; then
      echo "$name is not exact ($(size_of "$run_dir/$name") bytes of" \
        "$(size_of "$work/expected/$name"))"
    fi
  done
  # The complete outputs in order; a file left incomplete was named above.
  while [ "$present" -lt "$total" ] &&
    cmp -s "$work/expected/${expected_names[present]}" \
      "$run_dir/${expected_names[present]}"; do
    present=$((present + 1))
  done
  for ((j = present + 1; j < total; j++)); do
    if [ -e "$run_dir/${expected_names[j]}" ]; then
      echo "${expected_names[j]} present after a missing earlier output"
    fi
  done
  read_content "$err_file"
  actual=$content
  if [ "$status" -eq 0 ]; then
    if [ "$clean_status" -ne 0 ]; then
      echo "status 0 where the run cannot complete"
    fi
    if [ "$present" -ne "$total" ]; then
      echo "status 0 with $present of $total outputs"
    fi
    expected_stderr "$total" "$msg_end"
    for lost in "$@"; do lines=${lines/"$lost"/}; done
    if [ "$lines" != "$actual" ]; then
      echo "status 0 but stderr is: $(printf '%q' "$actual")"
    fi
    return
  fi
  for a in "$present" $((present + 1)); do
    [ "$a" -gt "$total" ] && continue
    for m in "${fatal_messages[@]}"; do
      expected_stderr "$a" "$m"
      for lost in "$@"; do lines=${lines/"$lost"/}; done
      [ "$lines" = "$actual" ] && return
    done
  done
  echo "status 1 but stderr is: $(printf '%q' "$actual")"
}

# Prints the injected call of the trace as "name<TAB>target<TAB>text":
# target is the path for opens, else the file the descriptor was opened
# as (stdin, stdout, stderr, or "fd N"), and the new name for links and
# renames; text is the string of a write. The standing injection of a
# scenario (an O_TMPFILE open, an AT_EMPTY_PATH link) is not the call
# under test.
injected_call() {
  awk -v standing="${standing_mark:-}" '
    { sub(/^(\[pid +[0-9]+\] |[0-9]+ +)/, "") }
    /\(INJECTED\)$/ && !(standing != "" && $0 ~ standing) {
      name = $0; sub(/\(.*/, "", name)
      args = substr($0, length(name) + 2)
      text = ""
      if (match(args, /"([^"\\]|\\.)*"/)) {
        text = substr(args, RSTART + 1, RLENGTH - 2)
        gsub(/\\n/, "\n", text)
      }
      if (name ~ /^(openat|open|creat|unlink|unlinkat)$/) {
        target = text
      } else if (name ~ /^(link|linkat|rename|renameat|renameat2)$/) {
        # The new name: the last string of the call.
        target = args
        sub(/"([^"\\]|\\.)*"[^"]*$/, "", target)
        target = substr(args, length(target) + 2)
        sub(/".*/, "", target)
      } else {
        fd = args; sub(/[^0-9].*/, "", fd)
        if (fd in files) target = files[fd]
        else if (fd == 0) target = "stdin"
        else if (fd == 1) target = "stdout"
        else if (fd == 2) target = "stderr"
        else target = "fd " fd
      }
      printf "%s\t%s\t%s", name, target, text
      exit
    }
    /^(openat|open|creat)\(/ && match($0, /= [0-9]+$/) {
      path = $0; sub(/^[^"]*"/, "", path); sub(/".*/, "", path)
      files[substr($0, RSTART + 2)] = path
    }
    /^close\([0-9]+\) += 0$/ {
      fd = $0; sub(/^close\(/, "", fd); sub(/\).*/, "", fd)
      delete files[fd]
    }
  ' "$trace_file"
}

failures=0
report() {
  failures=$((failures + 1))
  echo "FAULT: $1"
  sed 's/^/    /' <<<"$2"
}

# ---------------------------------------------------------------- scenarios

kinds_offered='openat open creat read pread64 readv write pwrite64 writev
  copy_file_range lseek close fstat newfstatat statx ftruncate fcntl fsync
  fdatasync link linkat rename renameat renameat2 unlink unlinkat fadvise64'
total_runs=0
total_held=0

# Sets want_status, want_message and want_present to what a run must end
# with when call `name` on `target` failed with `error`, and `lost` to the
# text whose write to stderr failed; empty where only the two ways apply.
classify_fault() {
  local k
  lost=''
  want_status=''
  want_message=''
  want_present=''
  case $target in
    '') want_status=$clean_status ;;
    stderr)
      want_status=$clean_status
      # An interrupted message write is retried: then nothing is lost.
      [ "$error" = EINTR ] || lost=$text
      ;;
  esac
  [ "$clean_status" -eq 0 ] && [ "$error" != EINTR ] || return 0
  case $target in
    "$input_name")
      case $name in
        openat | open) want_status=1 want_message=$msg_usage ;;
        read | pread64 | readv | lseek) want_status=1 want_message=$msg_read ;;
      esac
      ;;
    GAME[0-9][0-9]*.MID)
      k=${target#GAME}
      k=$((10#${k%.MID}))
      case $name in
        openat | open | creat)
          want_status=1 want_message=$msg_open want_present=$k
          ;;
        write | pwrite64 | writev | close | fsync | fdatasync | link | \
          linkat | rename | renameat | renameat2)
          want_status=1 want_message=$msg_write want_present=$k
          ;;
      esac
      ;;
    .)
      # An output's unnamed file: when it cannot be made, the output gets
      # a temporary name instead.
      case $name in
        openat | open) want_status=0 ;;
        write | pwrite64 | writev | close | fsync | fdatasync)
          want_status=1 want_message=$msg_write
          ;;
      esac
      ;;
    .smfcarve-*.tmp)
      case $name in
        openat | open | creat) want_status=1 want_message=$msg_open ;;
        write | pwrite64 | writev | close | fsync | fdatasync | link | linkat)
          want_status=1 want_message=$msg_write
          ;;
      esac
      ;;
  esac
}

# Prints what is wrong with the run just made, nothing when it held. With
# threads, the nth call of a kind fails in every thread that makes one:
# the texts of all failed stderr writes are lost, and when more than one
# call failed, only the two ways to end apply.
check_fault_run() {
  local -a lost_texts=("$lost")
  if [ "$mode" = threads ]; then
    lost_texts=()
    if [ "$error" != EINTR ]; then
      mapfile -d '' lost_texts < <(injected_stderr_texts)
    fi
    local injected
    injected=$(grep -c 'INJECTED' "$trace_file")
    if [ "$injected" -gt 1 ] &&
      [ "$injected" -ne "$(grep -c '^[0-9]* *write(2, .*INJECTED' "$trace_file")" ]; then
      want_status='' want_message='' want_present=''
    fi
  fi
  check_run "${lost_texts[@]}"
  if [ -n "$want_status" ] && [ "$status" != "$want_status" ]; then
    echo "status $status, expected $want_status"
  fi
  if [ -n "$want_message" ] &&
    [ "$(tail -n 1 "$err_file")" != "$want_message" ]; then
    echo "last message is not \"$want_message\""
  fi
  if [ -n "$want_present" ] && [ "$present" != "$want_present" ]; then
    echo "$present outputs left, expected the $want_present before $target"
  fi
}

# Prints the failed call of the run just made, long strings shortened.
failed_call() {
  grep 'INJECTED' "$trace_file" |
    if [ -n "$standing_at" ]; then grep -v -E "$standing_mark"; else cat; fi |
    head -n 1 |
    sed -E -e 's/^(\[pid +[0-9]+\] |[0-9]+ +)//' \
      -e 's/"(([^"\\]|\\.){0,24})([^"\\]|\\.)*"(\.\.\.)?/"\1..."/' \
      -e 's/ +\(INJECTED\)$//' -e 's/  +/ /g'
}

# Runs the tool once for each call of `kind` after the first `before` of
# the `calls` in a clean run, failing that call with `error`; reports each
# run that did not hold.
fail_each_call() {
  local n held=0 missed=0 call name target text
  local first=$((before + 1)) injection saved=("${scenario_injections[@]}")
  # With a standing refusal at call #K of this kind (unnamed files refused
  # at open #K, say), strace can fail one more call of the kind only as the
  # second of a step: K, then K + (n - K).
  [ "$kind" = "$standing_kind" ] && [ -n "$standing_at" ] &&
    first=$((standing_at + 1)) scenario_injections=()
  for ((n = first; n <= calls; n++)); do
    injection="$kind:error=$error:when=$n"
    [ "$first" -gt "$before" ] && [ "$kind" = "$standing_kind" ] &&
      [ -n "$standing_at" ] &&
      injection="$kind:error=$error:when=$standing_at+$((n - standing_at))"
    run_tool -e trace="openat,$kind" -e inject="$injection"
    IFS=$'\t' read -r -d '' name target text < <(injected_call; printf '\0')
    [ -z "$target" ] && missed=$((missed + 1))
    classify_fault
    problems=$(check_fault_run)
    if [ -z "$problems" ]; then
      held=$((held + 1))
      continue
    fi
    call=$(failed_call)
    read_content "$err_file"
    problems="failed: ${call:-no call}"$'\n'"$problems"
    report "$kind #$n ($error) on ${target:-nothing}: status $status" \
      "$problems"$'\n'"stderr: $(printf '%q' "$content")"
  done
  scenario_injections=(${saved[@]+"${saved[@]}"})
  total_runs=$((total_runs + calls - first + 1))
  total_held=$((total_held + held))
  printf '%-17s %4d calls after start-up failed (%d before, not),' \
    "$kind $error" $((calls - first + 1)) $((first - 1))
  printf ' %d runs held' "$held"
  [ "$missed" -gt 0 ] && printf ' (%d found no call to fail)' "$missed"
  printf '\n'
}

# Runs the input under the name $1 once cleanly, then once for every call
# to fail. The clean run ends with status $2 and, for status 1, message $3.
run_scenario() {
  input_name=$1
  clean_status=$2
  local clean_message=${3:-} kind before calls errors error
  local clean_trace=$work/clean_trace start_line
  echo "== input named $input_name"
  run_tool -e trace="$(echo $kinds_offered | tr ' ' ',')"
  [ -z "$banner" ] && banner=$(head -n 1 "$err_file")
  problems=$(
    check_run
    if [ "$status" != "$clean_status" ]; then
      echo "status $status, expected $clean_status"
    fi
    if [ -n "$clean_message" ] &&
      [ "$(tail -n 1 "$err_file")" != "$clean_message" ]; then
      echo "last message is not \"$clean_message\""
    fi
  )
  if [ -n "$problems" ]; then
    read_content "$err_file"
    report "clean run of $input_name: status $status" \
      "$problems"$'\n'"stderr: $(printf '%q' "$content")"
    return
  fi
  local main_thread clean_threads=$work/clean_threads
  main_thread=$(head -n 1 "$trace_file" | cut -d' ' -f1)
  cp "$trace_file" "$clean_threads"
  if [ "$mode" = one ]; then
    sed -E 's/^(\[pid +[0-9]+\] |[0-9]+ +)//' "$trace_file" >"$clean_trace"
  else
    # The main thread's calls: those before the banner are counted there.
    sed -nE "s/^$main_thread +//p" "$trace_file" >"$clean_trace"
  fi
  start_line=$(grep -n -m 1 -E '^(write|writev)\(2,' "$clean_trace" |
    cut -d: -f1)
  if [ -z "$start_line" ]; then
    report "clean run of $input_name" "no banner write to stderr in the trace"
    return
  fi
  for kind in $kinds_offered; do
    before=$(head -n $((start_line - 1)) "$clean_trace" | grep -c "^$kind(")
    if [ "$mode" = one ]; then
      calls=$(grep -c "^$kind(" "$clean_trace")
    else
      # Each thread counts its own calls: the most any thread makes.
      calls=$(awk -v kind="$kind(" 'index($0, kind) == index($0, " ") + 1 {
          n[$1]++ } END { m = 0; for (t in n) if (n[t] > m) m = n[t]
          print m }' "$clean_threads")
    fi
    [ "$calls" -gt "$before" ] || continue
    case $kind in
      write | pwrite64 | writev | fsync | fdatasync) errors=ENOSPC ;;
      # Either end of a copy inside the kernel can fail.
      copy_file_range) errors='ENOSPC EIO' ;;
      *) errors=EIO ;;
    esac
    # An interrupted call must be retried, or fail like any other.
    case $kind in
      openat | read | write) errors+=' EINTR' ;;
    esac
    # The standing refusal and the call under test share one injection,
    # and so one error.
    [ "$kind" = "$standing_kind" ] && [ -n "$standing_at" ] &&
      errors=$standing_error
    for error in $errors; do
      fail_each_call
    done
  done
}

# Runs the tool on the input under strace, failing with EAGAIN the thread
# starts (clone3, or clone) that the strace step $1 names, none without
# it; sets `status`.
run_refusing_threads() {
  local -a refusals=()
  [ $# -gt 0 ] && refusals=(-e inject=clone3:error=EAGAIN:when="$1"
    -e inject=clone:error=EAGAIN:when="$1")
  rm -rf "$run_dir"
  mkdir "$run_dir"
  cp "$input" "$run_dir/$input_name"
  (cd "$run_dir" &&
    exec timeout 60 strace -f -qq -o "$trace_file" -e trace=clone,clone3 \
      ${refusals[@]+"${refusals[@]}"} "$tool" "$input_name") 2>"$err_file"
  status=$?
}

# The system may refuse the run a thread (a process limit, say): the run
# must then go on with the threads it has, or none, and end exactly as
# the clean run. The input is led by a flood of tags, so that the indexing
# threads start as well as the writer (where there are processors for
# them). Each start is refused alone, and with every start after it.
refuse_thread_starts() {
  local saved_input=$input starts n when held=0
  input=$work/FLOOD.DAT
  { cycle MTrk $((512 * 1024)); cat "$saved_input"; } >"$input"
  input_name=GAME.DAT clean_status=0
  run_refusing_threads
  starts=$(grep -c -E '^[0-9]+ +clone3?\(' "$trace_file")
  echo "== thread starts refused ($starts in a clean run)"
  for ((n = 1; n <= starts; n++)); do
    for when in "$n" "$n+"; do
      run_refusing_threads "$when"
      problems=$(
        check_run
        [ "$status" -eq 0 ] || echo "status $status, expected 0"
      )
      if [ -z "$problems" ]; then
        held=$((held + 1))
        continue
      fi
      read_content "$err_file"
      report "thread start #$when refused: status $status" \
        "$problems"$'\n'"stderr: $(printf '%q' "$content")"
    done
  done
  total_runs=$((total_runs + 2 * starts))
  total_held=$((total_held + held))
  printf '%-17s %4d starts refused, alone and with those after, %d runs held\n' \
    "clone EAGAIN" "$starts" "$held"
  input=$saved_input
}

# A refusal injected into every run of a scenario: call #standing_at of
# kind standing_kind fails with standing_error; its trace line matches
# standing_mark (an extended regular expression).
standing_kind='' standing_at='' standing_error='' standing_mark=''
echo "input: $(size_of "$input") bytes, ${#expected_names[@]} SMFs"
game_names=("${expected_names[@]}")
# One processor of those this script may use, for the runs without threads.
one_cpu=$(taskset -pc $$ | sed -E 's/.*: *//; s/[-,].*//')
for mode in one threads; do
  echo "=== $([ "$mode" = one ] && echo "one processor: no threads" ||
    echo "every processor: threads")"
  expected_names=("${game_names[@]}")
  run_scenario GAME.DAT 0
  echo "banner: $banner"
  [ "$mode" = threads ] && refuse_thread_starts
  # Where the file system refuses unnamed files (O_TMPFILE), every output
  # is written under a temporary name: the first refusal, injected into
  # every run, makes the tool take that way for the rest of the run.
  tmpfile_open=$(grep '^openat(' "$work/clean_trace" |
    grep -n -m 1 'O_TMPFILE' | cut -d: -f1)
  descriptor_link=$(grep '^linkat(' "$work/clean_trace" |
    grep -n -m 1 'AT_EMPTY_PATH' | cut -d: -f1)
  if [ -n "$tmpfile_open" ]; then
    echo "== without unnamed files (openat #$tmpfile_open refused)"
    scenario_injections=(-e "inject=openat:error=EOPNOTSUPP:when=$tmpfile_open")
    standing_kind=openat standing_at=$tmpfile_open standing_error=EOPNOTSUPP
    standing_mark=O_TMPFILE
    run_scenario GAME.DAT 0
    scenario_injections=()
    standing_kind='' standing_at='' standing_error='' standing_mark=''
  fi
  # Where this process may not link a descriptor itself (AT_EMPTY_PATH),
  # each unnamed file is linked in through /proc: the first refusal, in
  # every run, makes the tool take that way for the rest of the run.
  if [ -n "$descriptor_link" ]; then
    echo "== without links of descriptors (linkat #$descriptor_link refused)"
    scenario_injections=(-e "inject=linkat:error=EPERM:when=$descriptor_link")
    standing_kind=linkat standing_at=$descriptor_link standing_error=EPERM
    standing_mark='linkat[(].*AT_EMPTY_PATH'
    run_scenario GAME.DAT 0
    scenario_injections=()
    standing_kind='' standing_at='' standing_error='' standing_mark=''
  fi
  # The input under the name of its own first output: the run must stop
  # before that output, whatever call fails, and leave the input as it was.
  expected_names=()
  run_scenario SOUNDT00.MID 1 "$msg_open"
done
echo "total: $total_runs calls failed, $total_held runs held"
[ "$failures" -eq 0 ]
