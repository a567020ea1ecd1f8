#!/usr/bin/env bash
# scripts/lib/cache.sh with stub builds: two runs at once build a cache once; a half-built cache,
# whether left by an older run or made by a build that goes wrong, is never taken as built.
# The runs are held at points of their work by latches on FIFOs, and a run blocked on the lock
# is seen in /proc/locks; every wait is bounded by a few seconds.
# Closes with "N passed, N failed".
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cache_program=cache_test
# shellcheck source=scripts/lib/cache.sh
source "$repo/scripts/lib/cache.sh"

passed=0
failed=0
expect() { # what expected actual
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: expected '$2', got '$3'" >&2
  fi
}

# A complete cache holds both parts (as the Windows libraries' cache must hold APR and libxml2).
complete() { [ -f "$1/apr" ] && [ -f "$1/libxml2" ]; }
# Writes the parts named, counting its runs; gated, it waits for the gate to open first.
# Both parts make a good build; libxml2 alone is the build that lost APR and still said it
# succeeded.
stub_build() { # gated|- "PART..." stage
  echo run >>"$work/runs"
  if [ "$1" = gated ]; then
    echo started >"$work/events"
    read -r -t 5 <"$work/gate" || return 9
  fi
  local part
  for part in $2; do echo "$part" >"$3/$part"; done
}
failing_build() { # stage
  echo x >"$1/libxml2"
  return 3
}
runs() { wc -l <"$work/runs" 2>/dev/null || echo 0; }
# Staging folders left beside the cache.
leftovers() { find "$work" -maxdepth 1 -name 'cache.stage.*' | wc -l; }
expect_complete() { # what
  if complete "$work/cache"; then expect "$1" complete complete; else expect "$1" complete half; fi
}
# The latches: FIFOs this script keeps open, so that a write never blocks and a read waits
# for a line, at most a few seconds.
events_fd=
gate_fd=
reset() {
  [ -z "$events_fd" ] || exec {events_fd}>&- {gate_fd}>&-
  rm -rf "$work/cache" "$work"/cache.* "$work/runs" "$work/events" "$work/gate" "$work"/*.status
  mkfifo "$work/events" "$work/gate"
  exec {events_fd}<>"$work/events" {gate_fd}<>"$work/gate"
}
# Runs cache_build in the background as a script does (set -e, a plain command); its status
# goes to NAME.status, its pid to $started.
start() { # name build...
  local name=$1
  shift
  (
    set -euo pipefail
    trap 'echo $? >"$work/$name.status"' EXIT
    cache_build "$work/cache" complete "$@" 2>"$work/$name.err"
  ) &
  started=$!
}
# Waits for the next event: "started" when a gated build holds the lock.
await() { # event
  local line=
  read -r -t 5 -u "$events_fd" line
  expect "event" "$1" "$line"
}
open_gate() { echo go >&"$gate_fd"; }
# Waits until a run is blocked on the cache's lock, as /proc/locks shows ("->" before a
# waiter's entry).
await_waiter() {
  local inode deadline=$((SECONDS + 5))
  inode=$(stat -c %i "$work/cache.lock")
  until grep -q -- "-> FLOCK .*:$inode " /proc/locks; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      expect "a second run waits for the lock" waiting "not waiting"
      return
    fi
    sleep 0.05
  done
}

# Two runs at once: the second waits for the first and takes its result; one build in all.
reset
start first stub_build gated "apr libxml2"
await started
start second stub_build - "apr libxml2"
await_waiter
open_gate
wait
expect "first run" 0 "$(cat "$work/first.status")"
expect "second run" 0 "$(cat "$work/second.status")"
expect "builds of two runs at once" 1 "$(runs)"
expect_complete "cache of two runs at once"
expect "mode of the cache" 755 "$(stat -c %a "$work/cache")"
expect "staging folders left" 0 "$(leftovers)"

# Two runs at once, the first build leaving half a cache: it fails and caches nothing, and the
# second, which waited, builds it whole.
reset
start first stub_build gated libxml2
await started
start second stub_build - "apr libxml2"
await_waiter
open_gate
wait
expect "run with the half build" 1 "$(cat "$work/first.status")"
expect "half build's message" "cache_test: the build of $work/cache came out incomplete; nothing was cached" \
  "$(cat "$work/first.err")"
expect "run after the half build" 0 "$(cat "$work/second.status")"
expect "builds" 2 "$(runs)"
expect_complete "cache after a half build"
expect "staging folders left" 0 "$(leftovers)"

# A half-built cache from before (libxml2, no APR, marked as done) is built again.
reset
mkdir -p "$work/cache" "$work/cache.stage.old"
echo x >"$work/cache/libxml2"
touch "$work/cache/.complete"
start third stub_build - "apr libxml2"
wait
expect "run over a half-built cache" 0 "$(cat "$work/third.status")"
expect "builds over a half-built cache" 1 "$(runs)"
expect_complete "cache rebuilt"
expect "staging folders left" 0 "$(leftovers)"

# A complete cache is taken as it is.
start fourth stub_build - "apr libxml2"
wait
expect "builds of a complete cache" 1 "$(runs)"

# A build that fails: its status, no cache, nothing left beside it.
reset
start fifth failing_build
wait
expect "failed build's status" 3 "$(cat "$work/fifth.status")"
expect "cache after a failed build" no "$([ -e "$work/cache" ] && echo yes || echo no)"
expect "staging folders left" 0 "$(leftovers)"

# The wait for the lock is bounded and says what it waited for.
reset
start holder stub_build gated "apr libxml2"
holder=$started
await started
KV_CACHE_LOCK_SECONDS=1 start waiter stub_build - "apr libxml2"
await_waiter
wait "$started"
expect "run that gave up waiting" 1 "$(cat "$work/waiter.status")"
expect "message of the wait" "cache_test: gave up after 1 s waiting for $work/cache, which another run is building (lock $work/cache.lock; KV_CACHE_LOCK_SECONDS sets the wait)" \
  "$(cat "$work/waiter.err")"
open_gate
wait "$holder"
expect "run that held the lock" 0 "$(cat "$work/holder.status")"

# cache_link replaces a link in one step.
ln -s old "$work/current"
cache_link "$work/current" new
expect "link target" new "$(readlink "$work/current")"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
