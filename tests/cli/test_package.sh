# The Debian package: built by CPack from this build, installed with dpkg into
# a fresh root, and its tessaly run against the sample image.
. "$(dirname "$0")/lib.sh"
BUILD=$(cd "$(dirname "$TESSALY")" && pwd)
if grep -q '^TESSALY_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt"; then
  echo "sanitizer build: the package is made from the release build only"
  exit 0
fi

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log" >&2; fail "cpack could not build the package"; finish; }
deb=$(ls "$WORK"/pkg/tessaly_*.deb)

# Dependencies are the Debian packages the programs link against.
depends=$(dpkg-deb -f "$deb" Depends)
# The container libraries are loaded when first needed, not linked: named here.
for wanted in libc6 libstdc++6 libewf2 libvmdk1 libvhdi1 libqcow1; do
  case "$depends" in *"$wanted"*) ;; *) fail "Depends lacks $wanted: $depends" ;; esac
done
if [ -x "$BUILD/src/ui/TessalyForWindows" ]; then
  case "$depends" in *libqt6widgets6*) ;; *) fail "Depends lacks libqt6widgets6: $depends" ;; esac
fi

# A fresh root with an empty dpkg database; the libraries come from this machine.
ROOT="$WORK/root"
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates"
touch "$ROOT/var/lib/dpkg/status"
dpkg --root="$ROOT" --force-depends --force-not-root --force-script-chrootless -i "$deb" >"$WORK/dpkg.log" 2>&1 ||
  { cat "$WORK/dpkg.log" >&2; fail "dpkg could not install the package"; finish; }

for file in usr/bin/tessaly usr/lib/tessaly/TesalyForImage.dll usr/share/man/man1/tessaly.1.gz; do
  [ -f "$ROOT/$file" ] || fail "the package does not install $file"
done
if [ -x "$BUILD/src/ui/TessalyForWindows" ]; then
  for file in usr/lib/tessaly/TessalyForWindows usr/lib/tessaly/TessalyForUpdate usr/bin/TessalyForWindows \
      usr/share/applications/tessaly.desktop usr/share/icons/hicolor/scalable/apps/tessaly.svg; do
    [ -e "$ROOT/$file" ] || fail "the package does not install $file"
  done
  for program in TessalyForWindows TessalyForUpdate; do
    ldd "$ROOT/usr/lib/tessaly/$program" | grep -q 'not found' && fail "$program misses a library"
  done
fi

# The data file: its size, and the version and product identifier where the
# desktop program and the updater read them.
expect_eq "data file size" 140555 "$(stat -c %s "$ROOT/usr/lib/tessaly/TesalyForImage.dll")"
expect_eq "data file version" 100 "$(od -An -tu4 -j140547 -N4 "$ROOT/usr/lib/tessaly/TesalyForImage.dll" | tr -d ' ')"
expect_eq "data file product" 1 "$(od -An -tu4 -j140551 -N4 "$ROOT/usr/lib/tessaly/TesalyForImage.dll" | tr -d ' ')"

# The installed tessaly works, and its manual page says what its help says.
installed="$ROOT/usr/bin/tessaly"
expect_eq "tessaly --version" "tessaly $(dpkg-deb -f "$deb" Version)" "$("$installed" --version)"
sh "$SRC/packaging/make_manpage.sh" "$installed" "$WORK/fresh.1"
gzip -dc "$ROOT/usr/share/man/man1/tessaly.1.gz" | cmp -s - "$WORK/fresh.1" ||
  fail "the installed manual page differs from the installed program's help"
for command in $("$installed" --help | awk '/^Subcommands:/ {on=1; next} on && /^$/ {exit} on {print $1}'); do
  grep -q "^\.SS $command\$" "$WORK/fresh.1" || fail "the manual page has no section for $command"
done

make_sample
"$installed" ls "$IMG" Partition0 -r >"$WORK/installed.txt" || fail "installed tessaly ls failed"
"$TESSALY" ls "$IMG" Partition0 -r >"$WORK/built.txt"
cmp -s "$WORK/installed.txt" "$WORK/built.txt" || fail "installed tessaly lists otherwise than the build"
grep -q 'readme' "$WORK/installed.txt" || fail "installed tessaly listed no files: $(head -3 "$WORK/installed.txt")"
finish
