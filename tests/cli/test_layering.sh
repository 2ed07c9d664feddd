# The source tree keeps its layers: only src/platform/ includes the operating
# system's headers, and no engine layer includes one above it (device never
# reaches fs, output or scan; fs never reaches output or scan; the engine
# never reaches a front end; a front end never reaches the platform). Arguments: the tessaly binary (unused), the
# source folder.
set -u
SRC="$2/src"
status=0

# Lines of C++ files under the given folders that include something matching
# the extended regular expression $1.
includes() {
  pattern=$1
  shift
  grep -rnE --include='*.cpp' --include='*.h' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$@"
}

forbid() {
  what=$1
  found=$(includes "$2" "$3") || true
  if [ -n "$found" ]; then
    echo "FAIL: $what:"
    echo "$found"
    status=1
  fi
}

OS_HEADERS='unistd\.h|fcntl\.h|iconv\.h|sys/|linux/|dirent\.h|termios\.h|pthread\.h|dlfcn\.h|poll\.h|spawn\.h|pwd\.h|grp\.h|mntent\.h|netdb\.h|netinet/|arpa/|windows\.h|winioctl\.h|io\.h'
for dir in engine cli ui; do
  [ -d "$SRC/$dir" ] && forbid "src/$dir includes an OS header (only src/platform may)" "$OS_HEADERS" "$SRC/$dir"
done
forbid "device includes a layer above it" 'engine/(fs|output|scan|scanfile)/' "$SRC/engine/device"
forbid "fs includes a layer above it" 'engine/(output|scan|scanfile)/' "$SRC/engine/fs"
forbid "the engine includes a front end" 'cli/|ui/|Q[A-Za-z]+>|Qt[A-Za-z]*/' "$SRC/engine"
forbid "the platform includes the engine" 'engine/' "$SRC/platform"
for dir in cli ui; do
  [ -d "$SRC/$dir" ] && forbid "src/$dir includes the platform layer (front ends reach the OS through the engine or their toolkit)" 'platform/' "$SRC/$dir"
done

# The check itself must see a violation: a planted OS include is found.
probe=$(mktemp -d)
mkdir -p "$probe/engine"
printf '#include <unistd.h>\n' > "$probe/engine/probe.cpp"
if ! includes "$OS_HEADERS" "$probe/engine" > /dev/null; then
  echo "FAIL: the layering check does not see a planted OS include"
  status=1
fi
rm -rf "$probe"

if [ "$status" -eq 0 ]; then echo "layering: every layer includes only those below it"; fi
exit "$status"
