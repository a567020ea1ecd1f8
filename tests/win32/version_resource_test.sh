# kvprereqhandler.exe carries the project's version in its version resource, since its command
# line has no option to print it. The resource is read back out of the built executable with
# the build's own resource compiler (windres turns a PE file's resources back into .rc text).
# Sourced by run.sh, which sets $kv_win32_build.

# The fields of the version resource, one "NAME VALUE" a line.
version_fields() {  # exe
  local windres
  windres=$(sed -n 's/^set(CMAKE_RC_COMPILER "\(.*\)")$/\1/p' \
    "$kv_win32_build"/CMakeFiles/*/CMakeRCCompiler.cmake)
  "${windres:-windres}" -i "$1" -J coff -O rc 2>/dev/null |
    sed -n -e 's/^ *\(FILEVERSION\|PRODUCTVERSION\) \(.*\)$/\1 \2/p' \
      -e 's/^ *VALUE "\([A-Za-z]*\)", "\(.*\)"$/\1 \2/p'
}

the_tool_carries_the_project_version() {
  local version
  version=$(sed -n 's/^#define TAMBER_VERSION_STRING "\(.*\)"$/\1/p' \
    "$kv_win32_build/include/tamber/version.h")
  expect "the build's version" yes "$([ -n "$version" ] && echo yes || echo no)"
  local fields
  fields=$(version_fields "$kv_win32_build/tool/kvprereqhandler.exe")
  local numbers=${version//./, }
  expect "version resource" \
    "FILEVERSION $numbers, 0
PRODUCTVERSION $numbers, 0
CompanyName Velmora
FileDescription kvagent Windows Update access switch
FileVersion $version
InternalName kvprereqhandler
OriginalFilename kvprereqhandler.exe
ProductName kvagent
ProductVersion $version" "$fields"
}

run_case "kvprereqhandler.exe carries the project version in its version resource" \
  the_tool_carries_the_project_version
