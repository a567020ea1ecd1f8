# tamber.exe (with tamber.dll) under Wine against the Linux tamber: the same commands on the
# same data folder must print the same and exit alike. Each system gets the folder fresh at the
# same host path in turn (the database file inside it), so the only difference left is how a
# path is written: a Windows path shown back is turned into the host's before comparing, and
# line ends are set aside. The database is SQLite through ODBC on both: Wine's odbc32 hands
# the calls to the host's unixODBC and driver, which take host paths.
# Sourced by run.sh, which sets $kv_win32_build and $kv_linux_tamber.

tamber_dir=$kv_win32_build/tamber
examples=$(cd "$here/../../examples/data" && pwd)

# A fresh copy of the example folder at $1, its connection pointed at a database file of its
# own inside it (the name not ASCII, as a user's may be).
fresh_folder() {
  rm -rf "$1"
  mkdir -p "$1"
  cp -r "$examples" "$1/data"
  printf 'ODBC 1 tamber tamber NULL 0 main ODBC SQLITE YES %s\n' \
    "Driver=SQLite3;Database=$1/tämber.db;FKSupport=1;JournalMode=WAL" >"$1/data/connparams.txt"
}

# tamber_on SIDE ARGS...: runs one command on $root with the Linux tamber (lin) or tamber.exe
# under Wine (win), keeping its exit code, output and errors as $case_dir/SIDE.N.*. An
# argument that is a host path goes to Windows as a Windows path.
tamber_on() {
  local side=$1 arg
  shift
  n=$((n + 1))
  if [ "$side" = lin ]; then
    "$kv_linux_tamber" --root "$root" "$@"
  else
    local args=()
    for arg in "$@"; do
      [[ $arg == /* ]] && arg=$(winpath "$arg")
      args+=("$arg")
    done
    # Run from elsewhere than the program's folder: tamber.dll is found beside tamber.exe.
    (cd "$case_dir" && wine "$tamber_dir/tamber.exe" --root "$(winpath "$root")" "${args[@]}")
  fi >"$case_dir/$side.$n.out" 2>"$case_dir/$side.$n.err"
  echo $? >"$case_dir/$side.$n.rc"
}

# An output with line ends set aside, and the Windows form of the given host paths written as
# the host's (longer paths first: each is replaced whole).
as_host() {  # file path...
  local text
  text=$(tr -d '\r' <"$1")
  shift
  local path
  for path in "$@"; do
    text=${text//"$(winpath "$path")"/"$path"}
  done
  printf '%s' "$text"
}

# Runs the function of commands on a fresh folder for each system in turn and compares each
# command's exit code, output and errors.
compare_systems() {  # commands-function
  root=$case_dir/root
  fresh_folder "$root"
  n=0
  "$1" lin
  mv "$root" "$case_dir/root.lin"
  fresh_folder "$root"
  n=0
  "$1" win
  local i
  for ((i = 1; i <= n; i++)); do
    expect "command $i exit" "$(cat "$case_dir/lin.$i.rc")" "$(cat "$case_dir/win.$i.rc")"
    expect "command $i output" "$(as_host "$case_dir/lin.$i.out")" \
      "$(as_host "$case_dir/win.$i.out" "${shown_paths[@]}" "$root/data" "$root")"
    expect "command $i errors" "$(as_host "$case_dir/lin.$i.err")" \
      "$(as_host "$case_dir/win.$i.err" "${shown_paths[@]}" "$root/data" "$root")"
  done
  # A case that compared nothing proves nothing.
  expect "commands run" yes "$([ "$n" -gt 0 ] && echo yes)"
}

# --- the example folder, every command ---

example_commands() {
  tamber_on "$1" tables
  tamber_on "$1" select Device "STATUS = 1 and HOSTNAME = 'ws-berlin-01'"
  tamber_on "$1" load-xml "$case_dir/added.xml"
  tamber_on "$1" select NetworkInterface "IF_NAME = 'eth9'"
  tamber_on "$1" save
  tamber_on "$1" stored-queries
  tamber_on "$1" personality Device
  tamber_on "$1" personality DeviceNetwork Device "HOSTNAME = 'ws-berlin-01'"
  tamber_on "$1" --format csv select Device
  tamber_on "$1" --format json select InstalledSoftware
  # A new start reads back what the save stored.
  tamber_on "$1" tables
}

case_example_folder() {
  cat >"$case_dir/added.xml" <<'EOF'
<Rows>
  <Device DEVICE_ID="Device:DEVICE_ID:n" HOSTNAME="ws-new-02" STATUS="2"/>
  <NetworkInterface DEVICE_ID="Device:DEVICE_ID:n" IF_INDEX="1" IF_NAME="eth9"/>
</Rows>
EOF
  shown_paths=("$case_dir/added.xml")
  compare_systems example_commands
  # Not only alike, but right: the example's rows and the added one.
  expect "lines of the Device CSV" 5 "$(grep -c . "$case_dir/win.9.out")"
}

# --- text and paths beyond ASCII ---

unicode_commands() {
  tamber_on "$1" load-xml "$case_dir/dätä 東京/ädded.xml"
  tamber_on "$1" select Device
  tamber_on "$1" save Device
  tamber_on "$1" --format json select Device "HOSTNAME = 'ws-east-04'"
  tamber_on "$1" tables
}

case_unicode() {
  # The case's folder, and with it the data folder and its database, named beyond ASCII.
  local plain_case_dir=$case_dir
  case_dir="$plain_case_dir/földer ünïcode 東京"
  mkdir -p "$case_dir/dätä 東京"
  cat >"$case_dir/dätä 東京/ädded.xml" <<'EOF'
<Rows>
  <Device DEVICE_ID="Device:DEVICE_ID:n" HOSTNAME="ws-zürich-03" STATUS="1" NOTES="Büro — 東京 ✓"/>
  <Device DEVICE_ID="Device:DEVICE_ID:n" HOSTNAME="ws-east-04" STATUS="1" NOTES="Ελληνικά, русский"/>
</Rows>
EOF
  shown_paths=("$case_dir/dätä 東京/ädded.xml")
  compare_systems unicode_commands
  expect "text read back" yes "$(grep -q 'Büro — 東京 ✓' "$case_dir/win.2.out" && echo yes)"
  expect "saved to the database file" yes "$([ -s "$case_dir/root/tämber.db" ] && echo yes)"
  case_dir=$plain_case_dir
}

# --- start-ups that fail ---

failing_commands() {
  # The driver is not installed.
  sed -i 's/Driver=SQLite3;/Driver=kv-no-such-driver;/' "$root/data/connparams.txt"
  tamber_on "$1" tables
  # The database's folder does not exist.
  sed -i "s|Driver=kv-no-such-driver;Database=[^;]*|Driver=SQLite3;Database=$root/no-such-folder/x.db|" \
    "$root/data/connparams.txt"
  tamber_on "$1" tables
  # No data folder at all.
  rm -rf "$root/data"
  tamber_on "$1" tables
}

case_failing_start() {
  shown_paths=()
  compare_systems failing_commands
  expect "missing driver: exit" 3 "$(cat "$case_dir/win.1.rc")"
  expect "missing driver: the step" yes \
    "$(grep -q 'start-up failed at EstablishDBConnections' "$case_dir/win.1.err" && echo yes)"
  expect "missing database folder: exit" 3 "$(cat "$case_dir/win.2.rc")"
  expect "missing data folder: exit" 2 "$(cat "$case_dir/win.3.rc")"
}

# Without tamber.dll the system's loader refuses to start the program and names the DLL; the
# program itself never runs (as a Linux program without its shared library).
case_missing_dll() {
  mkdir -p "$case_dir/bin"
  cp "$tamber_dir/tamber.exe" "$case_dir/bin/"
  (cd "$case_dir" && WINEDEBUG=err+module wine "$case_dir/bin/tamber.exe" --version) \
    >"$case_dir/out" 2>"$case_dir/err"
  local rc=$?
  expect "exit is a failure" yes "$([ "$rc" -ne 0 ] && echo yes)"
  expect "the loader names tamber.dll" yes "$(grep -qi 'tamber.dll' "$case_dir/err" && echo yes)"
  expect "nothing printed by the program" "" "$(cat "$case_dir/out")"
}

if [ -z "${kv_linux_tamber:-}" ]; then
  skip_case "tamber.exe against the Linux tamber" "no Linux tamber (KV_LINUX_TAMBER)"
elif [ ! -f "$tamber_dir/tamber.exe" ] || [ ! -f "$kv_win32_build/tamber.dll" ]; then
  run_case "tamber.exe and tamber.dll are built" expect "built" yes no
else
  # tamber.dll beside the program, where Windows looks first.
  cp "$kv_win32_build/tamber.dll" "$tamber_dir/"
  run_case "the example folder: every command as on Linux" case_example_folder
  run_case "text and a data folder beyond ASCII as on Linux" case_unicode
  run_case "failing start-ups exit and say as on Linux" case_failing_start
  run_case "without tamber.dll the loader refuses and names it" case_missing_dll
fi
