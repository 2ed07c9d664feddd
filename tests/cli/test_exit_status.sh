# Exit statuses and one-line failure reports of the command line; the
# saved-log format of --log.
. "$2/tests/cli/lib.sh"
make_sample
remember_image

expect_status 2 frobnicate "$IMG"
expect_stderr_has "unknown command: frobnicate"
expect_status 2
expect_status 2 partitions "$IMG" --no-such-option
expect_status 2 hex "$IMG" --sector abc
# Wrong use of copies, regions and the RAID device: exit 2 with one line.
expect_status 2 backup "$IMG"
expect_status 2 backup "$IMG" --to "$WORK/c.img" --size 50331649
expect_stderr_has "start position or size error"
for region in 0:0 0:50331648 4096:50327552 x 5:y; do
  expect_status 2 --region "$region" partitions "$IMG"
  expect_eq "one line for --region $region" 1 "$(wc -l < "$WORK/stderr")"
done
expect_stderr_has "bad --region 5:y"
expect_status 2 partitions raid
expect_stderr_has "--raid-layout FILE"
expect_status 2 --raid-layout x.tsd partitions "$IMG"
expect_stderr_has "go together"
expect_status 2 raid-layout --members 3 --type RAID7 --rotation ls --block 64K --out "$WORK/x.tsd"
expect_status 2 raid-layout --members 3 --type RAID5 --rotation ls --block 3000 --out "$WORK/x.tsd"
expect_status 2 raid-layout --members 2 --type RAID5 --rotation ls --block 64K --out "$WORK/x.tsd"
[ ! -e "$WORK/x.tsd" ] || fail "a refused layout was written"

# devices: every disk it could open; the ones it could not, in at most one line.
expect_status 0 devices
[ "$(wc -l < "$WORK/stderr")" -le 1 ] || fail "devices stderr: $(cat "$WORK/stderr")"
expect_status 0 --json devices
[ ! -s "$WORK/stdout" ] || jq -e 'has("path") and has("partitions") and has("kind")' "$WORK/stdout" >/dev/null ||
  fail "devices --json: $(head -c 300 "$WORK/stdout")"

# DEVICE that cannot be read: one line, exit 1.
mkdir "$WORK/folder"
mkfifo "$WORK/fifo"
for device in "$WORK/folder" "$WORK/fifo" "$WORK/missing.img" /dev/null; do
  expect_status 1 partitions "$device"
  expect_eq "one line for $device" 1 "$(wc -l < "$WORK/stderr")"
done
expect_stderr_has "not a disk image or block device"
expect_status 2 partitions disk:x

# PART unknown, out of range or malformed: exit 2.
expect_status 2 info "$IMG" NoSuchPartition
expect_stderr_has "unknown partition: NoSuchPartition"
expect_status 2 info "$IMG" '#3'
expect_status 2 hex "$IMG" '#1x'
expect_status 0 info "$IMG" '#2'

# --log writes UTF-16LE with a byte-order mark, "source<TAB>time<TAB>message<CR><LF>".
expect_status 2 --log "$WORK/run.log" info "$IMG" NoSuchPartition
expect_eq "byte-order mark" "fffe" "$(head -c 2 "$WORK/run.log" | od -An -tx1 | tr -d ' \n')"
tail -c +3 "$WORK/run.log" | iconv -f UTF-16LE -t UTF-8 > "$WORK/run.txt"
expect_eq "one CRLF row" "1 1" "$(grep -c . "$WORK/run.txt") $(grep -c "$(printf '\r')\$" "$WORK/run.txt")"
grep -Eq "^tessaly	[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}	.*unknown partition: NoSuchPartition.*$(printf '\r')\$" "$WORK/run.txt" ||
  fail "log row: $(cat -A "$WORK/run.txt")"
# An existing log file is kept unless --force is given; the device itself never is one.
before=$(sha256sum "$WORK/run.log")
expect_status 1 --log "$WORK/run.log" partitions "$IMG"
expect_stderr_has "file exists"
expect_eq "log untouched" "$before" "$(sha256sum "$WORK/run.log")"
expect_status 0 --log "$WORK/run.log" --force partitions "$IMG"
expect_eq "forced log holds only the BOM" 2 "$(stat -c %s "$WORK/run.log")"
expect_status 1 --log "$IMG" --force partitions "$IMG"
# Numbers: negative, non-numeric and out-of-range values are refused with
# exit 2 and one line naming the option, never wrapped or read as "all".
while IFS='|' read -r option args; do
  set -- $args
  expect_status 2 "$@"
  expect_stderr_has "$option"
  expect_eq "one line for $args" 1 "$(wc -l < "$WORK/stderr")"
done <<EOF_CASES
--length|hex $IMG --length -5
--length|hex $IMG --length abc
--sector|hex $IMG --sector -1
--sector|hex $IMG --sector 99999999999999999999999
--min-size|ls $IMG #0 --min-size -1
--max-size|ls $IMG #0 --max-size 1e3
--id|cat $IMG #0 Root/hello.txt --id -3
--id|save $IMG #0 --id +4 --to $WORK/never
unknown code page: FOO|--codepage FOO partitions $IMG
--force does not apply to save|--force save $IMG #0 --to $WORK/never
EOF_CASES
# A regular file as the target folder of save is named as such.
: > "$WORK/plainfile"
expect_status 1 save "$IMG" '#0' --to "$WORK/plainfile"
expect_stderr_has "it is a file, not a folder"
check_image_unchanged "every command"
finish
