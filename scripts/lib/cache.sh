# shellcheck shell=bash
# Caches of things the scripts build once per machine (under ${XDG_CACHE_HOME:-$HOME/.cache}),
# safe for scripts that run at once: scripts/test beside scripts/test-windows, or two CI jobs
# on one host. Sourced; defines functions only. Messages start with $cache_program (default:
# the script's name).
#
#   cache_build FOLDER CHECK BUILD [ARGUMENTS...]
#     Makes sure FOLDER holds a complete build. `CHECK DIR` says whether DIR holds everything
#     it must (quietly; DIR may be missing); a FOLDER that fails it (half-built, emptied by hand,
#     left by an older script) is removed and built again. `BUILD ARGUMENTS... STAGE` builds
#     into STAGE, a private folder beside FOLDER, which is renamed into place only when it
#     passes CHECK: no reader ever finds half a cache. One build per FOLDER at a time, under the
#     lock FOLDER.lock (see cache_lock). BUILD runs in a subshell with errexit on; call
#     cache_build as a plain command, not in an if or a || list, where bash would turn errexit
#     off inside BUILD (CHECK still keeps a half build out). BUILD keeps its scratch files in
#     $cache_work, removed with the stage, and sets no EXIT trap of its own. Returns BUILD's
#     status when it fails, 1 when its result is incomplete or the lock's wait ran out.
#
#   cache_lock FILE DESCRIPTION
#     Takes an exclusive lock on FILE for the rest of the calling (sub)shell, waiting at most
#     KV_CACHE_LOCK_SECONDS (default 1800: a cross-build takes minutes), then fails with a
#     message naming what it waited for. The lock ends with the shell.
#
#   cache_link LINK TARGET
#     Points the symbolic link LINK at TARGET in one rename, so that a reader finds the old
#     target or the new one, never no link.

cache_program=${cache_program:-$(basename "$0")}

cache_lock() {
  local file=$1 description=$2 wait=${KV_CACHE_LOCK_SECONDS:-1800} fd
  exec {fd}>>"$file"
  if ! flock -w "$wait" "$fd"; then
    echo "$cache_program: gave up after $wait s waiting for $description, which another run" \
      "is building (lock $file; KV_CACHE_LOCK_SECONDS sets the wait)" >&2
    exec {fd}>&-
    return 1
  fi
}

cache_link() {
  local link=$1 target=$2 temporary
  temporary=$(mktemp -u "$link.XXXXXX")
  ln -sn "$target" "$temporary"
  mv -Tf "$temporary" "$link"
}

# The part of cache_build under the lock; runs in a subshell of its own.
cache_build_locked() {
  local folder=$1 check=$2
  shift 2
  cache_lock "$folder.lock" "$folder" || exit 1
  # Built by the run that held the lock before.
  if "$check" "$folder"; then exit 0; fi
  # Under the lock no other build of this folder runs: whatever is there is a leftover.
  rm -rf "$folder" "$folder".stage.*
  # Not local: the trap runs when the subshell ends, after this function.
  cache_stage=$(mktemp -d "$folder.stage.XXXXXX")
  # mktemp's 0700 would keep others out of what they may use (the ODBC driver is loaded by
  # every user's programs): the mode of a folder made under the usual umask.
  chmod 755 "$cache_stage"
  cache_work=$(mktemp -d)
  trap 'rm -rf "$cache_stage" "$cache_work"' EXIT
  "$@" "$cache_stage"
  if ! "$check" "$cache_stage"; then
    echo "$cache_program: the build of $folder came out incomplete; nothing was cached" >&2
    exit 1
  fi
  mv -T "$cache_stage" "$folder"
}

cache_build() {
  local folder=$1 check=$2 status errexit=0
  # The usual case, without waiting: a complete folder is only ever renamed into place.
  if "$check" "$folder"; then return 0; fi
  mkdir -p "$(dirname "$folder")"
  [[ $- == *e* ]] && errexit=1
  set +e
  (
    set -e
    cache_build_locked "$@"
  )
  status=$?
  [ "$errexit" = 0 ] || set -e
  return "$status"
}
