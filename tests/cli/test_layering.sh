# The source tree keeps its layers: only src/platform/ includes the operating
# system's headers, and no engine layer includes one above it (image never
# reaches device; device never reaches fs, output or scan, except the
# file-system table at the bottom of fs that recognises and labels volumes; fs
# never reaches output or scan; the engine never reaches a front end; a front
# end never reaches the platform). And no code outside src/engine/fs compares
# a file-system name: it asks the file-system table. Arguments: the tessaly
# binary (unused), the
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
forbid "image includes a layer above it" 'engine/(device|fs|output|scan|scanfile)/' "$SRC/engine/image"
found=$(includes 'engine/(fs|output|scan|scanfile)/' "$SRC/engine/device" | grep -v '"engine/fs/fs_table\.h"') || true
if [ -n "$found" ]; then
  echo "FAIL: device includes a layer above it:"
  echo "$found"
  status=1
fi
forbid "the file-system table includes more than the device layer" 'engine/(fs|output|scan|scanfile)/' "$SRC/engine/fs/fs_table.h"
forbid "fs includes a layer above it" 'engine/(output|scan|scanfile)/' "$SRC/engine/fs"
forbid "the engine includes a front end" 'cli/|ui/|Q[A-Za-z]+>|Qt[A-Za-z]*/' "$SRC/engine"
forbid "the platform includes the engine" 'engine/' "$SRC/platform"
for dir in cli ui; do
  [ -d "$SRC/$dir" ] && forbid "src/$dir includes the platform layer (front ends reach the OS through the engine or their toolkit)" 'platform/' "$SRC/$dir"
done

# The desktop program's folders form no include cycle: a folder that shows a
# menu is handed its commands, it never includes the folders that serve them.
# Prints the folder edges "from to" of the tree under $1 (files directly in
# it belong to no folder).
ui_folder_edges() {
  root=$1
  find "$root" -mindepth 2 \( -name '*.cpp' -o -name '*.h' \) | while read -r file; do
    from=${file#"$root"/}
    from=${from%%/*}
    sed -nE 's@^[[:space:]]*#[[:space:]]*include[[:space:]]*"ui/([A-Za-z0-9_]+)/.*@\1@p' "$file" | while read -r to; do
      [ "$to" != "$from" ] && echo "$from $to"
    done
  done | sort -u
}
# True when the folder edges of the tree under $1 hold a cycle (tsort names
# the folders on it).
ui_cycle() {
  ui_folder_edges "$1" | tsort 2>&1 >/dev/null | grep -q 'loop'
}
if [ -d "$SRC/ui" ] && ui_cycle "$SRC/ui"; then
  echo "FAIL: the folders of src/ui include each other in a cycle:"
  ui_folder_edges "$SRC/ui" | tsort 2>&1 >/dev/null
  status=1
fi

# The check itself must see a violation: a planted OS include is found.
probe=$(mktemp -d)
mkdir -p "$probe/engine"
printf '#include <unistd.h>\n' > "$probe/engine/probe.cpp"
if ! includes "$OS_HEADERS" "$probe/engine" > /dev/null; then
  echo "FAIL: the layering check does not see a planted OS include"
  status=1
fi
rm -rf "$probe"

# And a planted cycle between two folders is seen.
probe=$(mktemp -d)
mkdir -p "$probe/a" "$probe/b"
printf '#include "ui/b/b.h"\n' > "$probe/a/a.h"
printf '#include "ui/a/a.h"\n' > "$probe/b/b.h"
if ! ui_cycle "$probe"; then
  echo "FAIL: the layering check does not see a planted include cycle"
  status=1
fi
rm -rf "$probe"

# File-system names: every name a row of the table lists (src/engine/fs/fs_table.cpp).
NAMES=$(grep -E 'names = \{' "$SRC/engine/fs/fs_table.cpp" | grep -oE '"[^"]+"' | tr -d '"' | sed 's/[+]/[+]/g' | paste -sd'|')
if [ -z "$NAMES" ]; then
  echo "FAIL: no file-system names found in the table"
  status=1
fi
# Lines that compare a text with a file-system name ("x == \"NTFS\"", "\"NTFS\" != x").
name_compares() {
  grep -rnE --include='*.cpp' --include='*.h' "(==|!=)[[:space:]]*\"($NAMES)\"|\"($NAMES)\"[[:space:]]*(==|!=)" "$@"
}
found=$(for dir in "$SRC"/engine/* "$SRC/cli" "$SRC/ui"; do
  [ -d "$dir" ] && [ "$dir" != "$SRC/engine/fs" ] && name_compares "$dir"
done) || true
if [ -n "$found" ]; then
  echo "FAIL: code outside src/engine/fs compares a file-system name (ask the file-system table):"
  echo "$found"
  status=1
fi
probe=$(mktemp -d)
printf 'bool f(const std::string& s) { return s == "NTFS"; }\n' > "$probe/probe.cpp"
if ! name_compares "$probe" > /dev/null; then
  echo "FAIL: the name check does not see a planted comparison"
  status=1
fi
rm -rf "$probe"

if [ "$status" -eq 0 ]; then echo "layering: every layer includes only those below it; src/ui folders form no cycle"; fi
exit "$status"
