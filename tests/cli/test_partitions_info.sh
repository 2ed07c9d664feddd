# partitions and info on the sample image: the partition list (text and JSON)
# and the properties lists of the device and of its partitions.
. "$2/tests/cli/lib.sh"
make_sample
remember_image

"$TESSALY" --json partitions "$IMG" > "$WORK/parts.json"
check_image_unchanged "partitions --json"
expect_eq "partition count" 3 "$(wc -l < "$WORK/parts.json")"
rows=$(jq -r '[.index, .name, .label, .fsName, .startOffset, .sizeBytes, .origin, .devicePath] | @tsv' "$WORK/parts.json")
expect_eq "partition rows" "$(printf '0\tPartition0\tSAMPLEFAT32\tFAT32\t1048576\t35651584\t0\t%s\n1\tPartition1\tSAMPLEFAT16\tFAT16\t36700160\t8388608\t0\t%s\n2\tPartition2\tSAMPLEEXFAT\tEXFAT\t45088768\t4194304\t0\t%s' "$IMG" "$IMG" "$IMG")" "$rows"
# FAT geometry as recorded: FAT1 after 32 reserved sectors, two FATs.
fat32=$(jq -r 'select(.index == 0) | [.clusterSize, .bytesPerSector, .auxValue, .rootLocation, .firstTableOffset, .secondTableOffset - .firstTableOffset == .recordSize] | @tsv' "$WORK/parts.json")
expect_eq "FAT32 fields" "$(printf '512\t512\t2\t2\t1064960\ttrue')" "$fat32"
expect_eq "every PartitionInfo field present" "17" "$(head -1 "$WORK/parts.json" | jq 'keys | length')"

"$TESSALY" partitions "$IMG" > "$WORK/parts.txt"
check_image_unchanged "partitions"
grep -Eq '^#1 +Partition1 +SAMPLEFAT16 +FAT16 +36700160 +8\.0 MB$' "$WORK/parts.txt" || fail "partitions text: $(cat "$WORK/parts.txt")"

# Device properties.
"$TESSALY" info "$IMG" > "$WORK/info.txt"
check_image_unchanged "info"
for row in '设备类型 +镜像文件' "物理设备 +$IMG" '设备序列号 +raw' '扇区大小 +512 Bytes' '分区数目 +3' '设备大小 +48\.0 MB \(98304 sectors\)'; do
  grep -Eq "^$row\$" "$WORK/info.txt" || fail "device info lacks [$row]: $(cat "$WORK/info.txt")"
done

# Partition properties, by name and by index, text and JSON agree.
"$TESSALY" info "$IMG" Partition1 > "$WORK/p1.txt"
"$TESSALY" --json info "$IMG" '#1' > "$WORK/p1.json"
check_image_unchanged "info PART"
expect_eq "info JSON: one object per row" 13 "$(wc -l < "$WORK/p1.json")"
expect_eq "info labels in order" "设备类型 物理设备 设备名称 设备卷标 文件系统类型 块大小 元数据位置 元数据大小 元数据数目 号簇位置 分区大小 分区位置 扇区大小" \
  "$(jq -r '.label' "$WORK/p1.json" | tr '\n' ' ' | sed 's/ $//')"
expect_eq "info keys in order" "deviceType devicePath name label fsName clusterSize metadataOffset metadataSize metadataCount clusterBase sizeBytes startOffset bytesPerSector" \
  "$(jq -r '.key' "$WORK/p1.json" | tr '\n' ' ' | sed 's/ $//')"
expect_eq "FAT16 properties" "分区|Partition1|SAMPLEFAT16|FAT16|1024 Bytes|36701184 Bytes|16384 Bytes|2|36748288 Bytes|8.0 MB (16384 sectors)|35.0 MB (71680 sectors)|512 Bytes" \
  "$(jq -r 'select(.key != "devicePath") | .value' "$WORK/p1.json" | tr '\n' '|' | sed 's/|$//')"
"$TESSALY" --json info "$IMG" | jq -r '.key' | tr '\n' ' ' > "$WORK/dev-keys.txt"
expect_eq "device info keys" "deviceType devicePath displayName serialNumber sectorSize partitionCount sizeBytes " "$(cat "$WORK/dev-keys.txt")"
grep -Eq '^元数据位置 +36701184 Bytes$' "$WORK/p1.txt" || fail "info text: $(cat "$WORK/p1.txt")"

# --codepage and --quiet are accepted before and after the command.
"$TESSALY" --codepage CP437 --quiet partitions "$IMG" --json > "$WORK/cp.json"
expect_eq "options after the command" "$(cat "$WORK/parts.json")" "$(cat "$WORK/cp.json")"
check_image_unchanged "all commands"
finish
