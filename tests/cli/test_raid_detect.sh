# raid-detect: arrays striped from the sample image by the project's own
# generator, every type and rotation, block sizes from 4 KiB to 1 MiB, start
# offsets, members given shuffled and some missing, are detected, and the
# layout file it writes reads the image back byte for byte. Members that are
# no RAID (unrelated images, a RAID1 mirror, zeros) give "no layout found"
# with exit 1 and no layout file.
. "$2/tests/cli/lib.sh"
make_sample
SIZE=$(stat -c %s "$IMG")
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3

# stripe TYPE ROTATION MEMBERS BLOCK OFFSET HPCYCLE: members $WORK/m0 ...
stripe() {
  "$TESSALY" --force --json raid-layout --type "$1" --rotation "$2" --members "$3" --block "$4" --offset "$5" \
    --hp-cycle "$6" --out "$WORK/truth.tsd" > "$WORK/truth.json" || fail "raid-layout $*"
  rm -f "$WORK"/m[0-9]*
  "$PY" "$SRC/tests/fixtures/stripe_members.py" "$IMG" "$WORK/truth.json" "$(jq .blockSize "$WORK/truth.json")" "$5" \
    "$WORK/m"
}

# One case per line: type rotation members block offset hp-cycle, the
# columns left out ("-" for none), and the order the members are given in.
while read -r type rotation n block offset cycle gone order; do
  case "$type" in ''|'#'*) continue ;; esac
  what="$type $rotation n=$n block=$block offset=$offset cycle=$cycle gone=$gone"
  stripe "$type" "$rotation" "$n" "$block" "$offset" "$cycle"
  set --
  for c in $order; do set -- "$@" --raid-member "$WORK/m$c"; done
  rm -f "$WORK/found.tsd"
  if ! "$TESSALY" --json raid-detect "$@" --members "$n" --out "$WORK/found.tsd" > "$WORK/found.json" 2>"$WORK/stderr"; then
    fail "$what: not detected: $(jq -c '{evidence, candidates}' "$WORK/found.json" 2>/dev/null | head -c 600)"
    continue
  fi
  # The columns as the generator laid them out, "missing" where one is gone.
  want=""
  c=0
  while [ $c -lt "$n" ]; do
    case ",$gone," in *,$c,*) want="$want missing" ;; *) want="$want $WORK/m$c" ;; esac
    c=$((c + 1))
  done
  got=$(jq -r '.members | join(" ")' "$WORK/found.json")
  expect_eq "$what: members in column order" "${want# }" "$got"
  expect_eq "$what: offset" "$offset" "$(jq -r .startOffset "$WORK/found.json")"
  # Read back through the layout file it wrote: the image, byte for byte
  # (a RAID6 without two members cannot rebuild every row: layout only).
  [ "$gone" = "-" ] || [ "$type" != RAID6 ] || [ "${gone#*,}" = "$gone" ] || continue
  set --
  for m in $got; do set -- "$@" --raid-member "$m"; done
  rm -f "$WORK/copy.img"
  "$TESSALY" --quiet --raid-layout "$WORK/found.tsd" "$@" backup raid --to "$WORK/copy.img" --size "$SIZE" \
    >/dev/null 2>"$WORK/stderr" || fail "$what: backup raid: $(head -c 300 "$WORK/stderr")"
  cmp -s "$IMG" "$WORK/copy.img" || fail "$what: the detected array does not read as the image"
done <<'CASES'
RAID0 ls 3 4K     0        16 -   2 0 1
RAID0 ls 4 1M     8192     16 -   3 1 0 2
RAID4 ls 3 16K    0        16 -   1 2 0
RAID5 ls 4 64K    8192     16 -   2 0 3 1
RAID5 la 4 4K     0        16 -   3 2 1 0
RAID5 rs 3 128K   1048576  16 -   1 0 2
RAID5 ra 5 1M     65536    16 -   4 2 0 3 1
RAID6 ls 4 64K    0        16 -   1 3 0 2
RAID6 la 5 16K    8192     16 -   0 4 2 1 3
RAID6 rs 4 4K     4096     16 -   3 0 2 1
RAID6 ra 6 256K   0        16 -   5 1 4 0 2 3
HP    ls 4 32K    0        2  -   2 3 0 1
HP    rs 3 64K    8192     16 -   2 1 0
RAID5 ls 4 64K    8192     16 2   3 0 1
RAID5 ra 3 16K    0        16 0   2 1
RAID6 rs 5 64K    0        16 1,3 4 0 2
CASES

# No RAID: unrelated images, a RAID1 mirror, zeros.
truncate -s 16M "$WORK/zero0" "$WORK/zero1" "$WORK/zero2"
cp "$IMG" "$WORK/mirror"
head -c 16777216 /dev/urandom > "$WORK/noise"
for set in "$IMG $WORK/noise $WORK/zero0" "$IMG $WORK/mirror" "$WORK/zero0 $WORK/zero1 $WORK/zero2"; do
  set --
  for m in $set; do set -- "$@" --raid-member "$m"; done
  rm -f "$WORK/none.tsd"
  expect_status 1 raid-detect "$@" --out "$WORK/none.tsd"
  grep -q "^no layout found" "$WORK/stdout" || fail "no RAID ($set): $(head -c 300 "$WORK/stdout")"
  [ ! -e "$WORK/none.tsd" ] || fail "no RAID ($set): a layout file was written"
done
expect_status 1 --json raid-detect --raid-member "$IMG" --raid-member "$WORK/mirror"
expect_eq "no RAID, --json" "false" "$(jq -r .found "$WORK/stdout")"

# Inputs are never outputs: --out may not be a member.
stripe RAID5 ls 3 64K 0 16
expect_status 1 raid-detect --raid-member "$WORK/m0" --raid-member "$WORK/m1" --raid-member "$WORK/m2" \
  --out "$WORK/m1" --force
expect_stderr_has "cannot write $WORK/m1"
finish
