#!/bin/sh
# Makes the seed corpora of the harnesses under fuzz/corpus/TARGET/ with the
# real tools, each image trimmed of its trailing zeros (a harness puts the
# input at the start of a zeroed image, so nothing is lost). Run as
# root (exFAT files are added through exfat-fuse on a loop device).
# Usage: fuzz/make_seeds.sh [CORPUS_DIR]
set -eu
cd "$(dirname "$0")"
out=$(realpath -m "${1:-corpus}")
work=$(mktemp -d)
trap 'umount "$work/mnt" 2>/dev/null || true; [ -z "${loop:-}" ] || losetup -d "$loop" 2>/dev/null || true; rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 TZ=UTC
mkdir -p "$work/src" "$work/mnt"
src=$work/src

trim() { perl -0777 -pe 's/\0+\z//' "$1" > "$2"; }
seed() {  # seed TARGET NAME FILE [CONTROL]: the file trimmed into the target's corpus
  mkdir -p "$out/$1"
  trim "$3" "$out/$1/$2"
  # The control byte goes after the trimmed image (the harnesses read the
  # last input byte).
  [ $# -lt 4 ] || printf "\\$(printf %03o "$4")" >> "$out/$1/$2"
}

# The FAT and exFAT harnesses read their volume as records (16-bit gap in
# sectors, 16-bit length, bytes; see PlaceRecords in fuzz_image.h): one per
# run of up to 127 sectors that are not all zeros.
records() {  # records IMAGE OUT
  perl -e '
    local $/; open(my $f, "<", $ARGV[0]) or die; binmode $f; my $img = <$f>;
    $img .= "\0" x ((512 - length($img) % 512) % 512);
    my ($n, $gap, $out) = (length($img) / 512, 0, "");
    my $used = sub { substr($img, $_[0] * 512, 512) =~ /[^\0]/ };
    for (my $s = 0; $s < $n;) {
      if (!$used->($s)) { $gap++; $s++; next; }
      my $run = 0;
      $run++ while $s + $run < $n && $run < 127 && $used->($s + $run);
      while ($gap > 65535) { $out .= pack("vv", 65535, 0); $gap -= 65535; }
      $out .= pack("vv", $gap, $run * 512) . substr($img, $s * 512, $run * 512);
      ($gap, $s) = (0, $s + $run);
    }
    binmode STDOUT; print $out;' "$1" > "$2"
}
seed_records() {  # seed_records TARGET NAME FILE CONTROL
  mkdir -p "$out/$1"
  records "$3" "$out/$1/$2"
  printf "\\$(printf %03o "$4")" >> "$out/$1/$2"
}

# Files with names of every kind: long, short, lower-case 8.3, non-ASCII,
# a folder two deep, a file whose data reaches past 128 KiB, deleted ones.
printf 'readme of the seed volume\n' > "$src/readme.txt"
# The long file is text at both ends and zeros between, so the FAT and exFAT
# seeds (records of the sectors that are not zeros) stay a few kilobytes.
{ seq 1 100 | sed 's/^/deep line /'; head -c 136000 /dev/zero; seq 9900 10000 | sed 's/^/deep line /'; } > "$src/deep.bin"
printf 'short\n' > "$src/a.txt"
printf 'name with blanks and a long tail\n' > "$src/A Long Name With Blanks.text"
printf 'gb\n' > "$src/文件.txt"

# A FAT16 volume of 4 MiB and a FAT32 volume of 34 MiB (65525 clusters of
# 512 bytes or more, or the tools make no FAT32): its full-size FATs and the
# first files reach about 600 KiB into the image, beyond the 4 MiB the
# harness reads as a device, which the readers must bear.
fat_volume() {  # fat_volume 16|32 IMAGE
  rm -f "$2"
  if [ "$1" = 32 ]; then truncate -s 34M "$2"; mkfs.fat -F 32 -s 1 -n SEEDVOL "$2" >/dev/null
  else truncate -s 4M "$2"; mkfs.fat -F 16 -s 1 -n SEEDVOL "$2" >/dev/null; fi
  mmd -i "$2" ::docs ::docs/sub ::gone
  mcopy -i "$2" "$src/readme.txt" "$src/A Long Name With Blanks.text" ::docs/
  mcopy -i "$2" "$src/deep.bin" ::docs/sub/
  mcopy -i "$2" "$src/a.txt" "$src/文件.txt" ::
  mcopy -i "$2" "$src/readme.txt" ::gone/old.txt
  mdel -i "$2" ::a.txt
  mdeltree -i "$2" ::gone
}
fat_volume 16 "$work/fat16.img"
fat_volume 32 "$work/fat32.img"
seed_records fat fat16 "$work/fat16.img" 8      # follow chains
seed_records fat fat32 "$work/fat32.img" 27     # FAT loop, follow chains, skip existing, save twice
seed_records raid_detect fat32 "$work/fat32.img" 0  # an array formatted whole

# exFAT: the same files through exfat-fuse on a loop device.
truncate -s 4M "$work/exfat.img"
mkfs.exfat -b 4096 -L SEEDVOL "$work/exfat.img" >/dev/null
loop=$(losetup -f --show "$work/exfat.img")
mount.exfat-fuse "$loop" "$work/mnt" >/dev/null 2>&1
mkdir -p "$work/mnt/docs/sub"
cp "$src/readme.txt" "$src/A Long Name With Blanks.text" "$work/mnt/docs/"
cp "$src/deep.bin" "$work/mnt/docs/sub/"
cp "$src/a.txt" "$src/文件.txt" "$work/mnt/"
rm "$work/mnt/a.txt"
umount "$work/mnt"
losetup -d "$loop"
loop=
seed_records exfat exfat "$work/exfat.img" 20   # follow chains, free space keeping the layout

# ext4 with 1 KiB blocks, few inodes and the smallest journal, so that what
# the kernel writes lies in the first 2 MiB the harness reads: files written,
# one deleted after a sync, so the journal holds its inode as it was.
truncate -s 3M "$work/ext4.img"
mke2fs -q -F -t ext4 -b 1024 -N 32 -O ^resize_inode -J size=1 -L SEEDVOL "$work/ext4.img" >/dev/null
mount -o loop "$work/ext4.img" "$work/mnt"
mkdir -p "$work/mnt/docs/sub"
cp "$src/readme.txt" "$src/A Long Name With Blanks.text" "$work/mnt/docs/"
cp "$src/deep.bin" "$work/mnt/docs/sub/"
cp "$src/a.txt" "$src/文件.txt" "$work/mnt/"
sync
rm "$work/mnt/a.txt"
umount "$work/mnt"
seed_records ext ext4 "$work/ext4.img" 8   # follow chains

# NTFS: boot sector, then the MFT from where the boot sector says it is.
truncate -s 2M "$work/ntfs.img"
mkntfs -F -Q -q -p 2048 -c 512 "$work/ntfs.img" >/dev/null
lcn=$(od -An -t u8 -j 48 -N 8 "$work/ntfs.img" | tr -d ' ')
cluster=$(( $(od -An -t u2 -j 11 -N 2 "$work/ntfs.img" | tr -d ' ') * $(od -An -t u1 -j 13 -N 1 "$work/ntfs.img" | tr -d ' ') ))
{ head -c 512 "$work/ntfs.img"; tail -c +$((lcn * cluster + 1)) "$work/ntfs.img" | head -c 65536; } > "$work/ntfs.seed"
seed ntfs_mount ntfs "$work/ntfs.seed"

# Deep scan: the volumes without a partition table, at a sector that is not
# their own start, so only the scan finds them.
for fs in fat16 fat32 exfat ntfs; do
  # (NTFS: its first MiB, boot sector and MFT; the backup at its end is left out)
  keep=4194303
  [ $fs != ntfs ] || keep=1114112
  { head -c 65536 /dev/zero; cat "$work/$fs.img"; } | head -c $keep > "$work/scan-$fs.img"
  seed scan "$fs" "$work/scan-$fs.img" 0
done

# Scan chunks: byte 0 the control (0: both recognisers), then the sectors
# of each scan seed that are not all zeros (at most 111: boot sectors, FATs,
# folders, MFT records, index blocks), then the 16 sectors of margin.
scan_chunk() {  # scan_chunk IMAGE OUT
  perl -e '
    local $/; open(my $f, "<", $ARGV[0]) or die; binmode $f; my $img = <$f>;
    my ($out, $n) = ("\0", 0);
    for (my $at = 0; $at + 512 <= length($img) && $n < 111; $at += 512) {
      my $s = substr($img, $at, 512);
      next unless $s =~ /[^\0]/;
      $out .= $s;
      $n++;
    }
    binmode STDOUT; print $out, "\0" x (16 * 512);' "$1" > "$2"
}
mkdir -p "$out/scan_chunk"
for fs in fat16 fat32 exfat ntfs; do scan_chunk "$work/scan-$fs.img" "$out/scan_chunk/$fs"; done

# Carving: files of several types at sector starts.
convert -size 16x16 xc:red "$work/c.png"
convert -size 16x16 xc:blue "$work/c.jpg"
convert -size 16x16 xc:green "$work/c.gif"
convert -size 16x16 xc:white "$work/c.bmp"
(cd "$src" && zip -q "$work/c.zip" readme.txt a.txt)
: > "$work/carve.img"
for f in c.png c.jpg c.gif c.bmp c.zip; do
  cat "$work/$f" >> "$work/carve.img"
  size=$(stat -c %s "$work/carve.img")
  head -c $(( (512 - size % 512) % 512 )) /dev/zero >> "$work/carve.img"
done
seed carve mixed "$work/carve.img"
# The signature tests alone: a mask of 0 (every type), 512-byte sectors.
mkdir -p "$out/carve_signatures"
{ printf '\0\0\0\0\0'; cat "$out/carve/mixed"; } > "$out/carve_signatures/mixed"
# The size walks: each sample file of the carving tests behind its type id
# (the order of the names in the engine's type table) and a zero byte.
mkdir -p "$out/carve_sizes"
python3 ../tests/fixtures/make_carve_samples.py "$work/carve_samples" > "$work/carve_samples.txt"
python3 - "$work/carve_samples" "$work/carve_samples.txt" "$out/carve_sizes" <<'PY'
import os, sys
names = ("JPG PNG GIF TIF PSD BMP RM SWF RMVB ASF WMA MPG AVI MP4 3GP WAV MOV MTS MDB XML RTF ISO PDF DOC-XLS-PPT "
         "DOCX-XLSX-PPTX RAR ZIP CHM LNK MP3 FLAC OGG MKV WEBM 7Z GZ SQLITE EXE M4A HEIC CR2 NEF DNG ARW ODF").split()
for line in open(sys.argv[2]):
    name, kind, _ = line.split()
    data = open(os.path.join(sys.argv[1], name), "rb").read()
    open(os.path.join(sys.argv[3], name), "wb").write(bytes([names.index(kind), 0]) + data)
PY

# Properties: disks with an MBR and a GPT table around the volumes.
for label in dos gpt; do
  truncate -s 4M "$work/disk-$label.img"
  printf 'label: %s\n64,32,%s\n96,2048,%s\n' "$label" \
    "$( [ $label = dos ] && echo 6 || echo EBD0A0A2-B9E5-4433-87C0-68B6B72699C7)" \
    "$( [ $label = dos ] && echo 7 || echo EBD0A0A2-B9E5-4433-87C0-68B6B72699C7)" |
    sfdisk -q "$work/disk-$label.img" >/dev/null
  dd if="$work/fat16.img" of="$work/disk-$label.img" bs=512 seek=64 count=16 conv=notrunc status=none
  dd if="$work/ntfs.img" of="$work/disk-$label.img" bs=512 seek=96 count=16 conv=notrunc status=none
  # The tables and the volumes' first sectors; a GPT's backup at the end is left out.
  head -c $((96 * 512 + 8192)) "$work/disk-$label.img" > "$work/disk-$label.head"
  seed properties "$label" "$work/disk-$label.head"
done

# The command line: words, an empty word, then a small FAT16 volume.
truncate -s 4M "$work/cli.img"
mkfs.fat -F 16 -s 1 -n SEEDVOL "$work/cli.img" >/dev/null
mmd -i "$work/cli.img" ::docs ::docs/sub
mcopy -i "$work/cli.img" "$src/readme.txt" "$src/A Long Name With Blanks.text" ::docs/
mcopy -i "$work/cli.img" "$src/a.txt" ::docs/sub/
mcopy -i "$work/cli.img" "$src/文件.txt" ::
mdel -i "$work/cli.img" ::docs/sub/a.txt
cli_seed() {  # cli_seed NAME WORD...
  name=$1
  shift
  for w in "$@"; do printf '%s\0' "$w"; done > "$work/cli.seed"
  printf '\0' >> "$work/cli.seed"
  cat "$work/cli.img" >> "$work/cli.seed"
  seed cli "$name" "$work/cli.seed"
}
cli_seed ls-recursive ls '#0' -r --json
cli_seed ls-filter ls Partition0 Root/DOCS --from 1990-01-01 --to 2099-12-31 --ext txt --min-size 1 --no-deleted
cli_seed ls-escapes ls '#0' 'docs/sub%2Fx%25' --name-contains Blank --human
cli_seed cat-file cat '#0' docs/readme.txt
cli_seed cat-short cat '#0' 'Root/docs/ALONGN~1.TEX' --codepage CP437
cli_seed cat-id cat '#0' docs/sub/a.txt --id 3

# Texts: a code page byte, then bytes.
mkdir -p "$out/texts"
printf '\000\311\317\265\304 NAME    TXT\040\030' > "$out/texts/gbk-short-name"
printf '\005\203\172\203\147%%2Fa/b%%25' > "$out/texts/sjis-path"
printf '\0012024-02-29' > "$out/texts/date"

# Container images of a 2 MiB disk (MBR, one FAT12 partition, one file), made
# by the tools under the names the harnesses use: a QCOW2 of 4 KiB clusters,
# an empty dynamic VHD, a monolithic sparse VMDK and a compressed E01.
mkdir -p "$work/vm"
truncate -s 2M "$work/vm/flat.img"
echo 'start=2048, type=1' | sfdisk -q "$work/vm/flat.img"
mkfs.fat -F 12 --offset 2048 -n SEEDVOL "$work/vm/flat.img" 1024 >/dev/null
mcopy -i "$work/vm/flat.img@@1M" "$src/readme.txt" ::
qemu-img convert -q -f raw -O qcow2 -o cluster_size=4096 "$work/vm/flat.img" "$work/vm/disk.qcow2"
qemu-img create -q -f vpc "$work/vm/disk.vhd" 2M
qemu-img convert -q -f raw -O vmdk -o subformat=monolithicSparse "$work/vm/flat.img" "$work/vm/disk.vmdk"
ewfacquire -u -q -t "$work/vm/disk" -c fast -C SEED "$work/vm/flat.img" </dev/null >/dev/null 2>&1
# Whole files, not trimmed: the readers refuse a QCOW2 cut inside a cluster,
# a VHD ends with its footer, and a sparse VMDK's grains fill whole sectors.
mkdir -p "$out/vm_image"
cp "$work/vm/disk.qcow2" "$out/vm_image/qcow2"
cp "$work/vm/disk.vhd" "$out/vm_image/vhd"
cp "$work/vm/disk.vmdk" "$out/vm_image/vmdk"
seed ewf_image e01 "$work/vm/disk.E01"
# The chunk map alone: chunks of 32 KiB (512 << 6), 64 of them (63 + 1).
mkdir -p "$out/ewf_chunk_map"
{ printf '\006\077\000\000'; cat "$out/ewf_image/e01"; } > "$out/ewf_chunk_map/e01"
# The QCOW2 cluster map alone takes the file as it is.
mkdir -p "$out/qcow_cluster_map"
cp "$out/vm_image/qcow2" "$out/qcow_cluster_map/qcow2"

# A differencing VHD built from its structures (qemu-img writes none): the
# block map harness reads its bitmaps and parent locator.
mkdir -p "$out/vhd_block_map"
python3 - > "$out/vhd_block_map/differencing" <<'PYTHON'
import struct, sys
# A differencing VHD of a 16 KiB disk in 4 KiB blocks: blocks 0 and 2 hold
# some sectors of their own (bitmap bytes mixing own and parent sectors),
# blocks 1 and 3 are the parent's; the parent is named by a W2ru locator.
def checksum(b, at):
    s = (~sum(b[:at] + b[at + 4:])) & 0xffffffff
    return b[:at] + struct.pack('>I', s) + b[at + 4:]
disk, block = 16384, 4096
footer = bytearray(512)
footer[0:8] = b'conectix'
struct.pack_into('>IIQ', footer, 8, 2, 0x10000, 512)
footer[28:40] = b'win \x00\x0a\x00\x00Wi2k'
struct.pack_into('>QQII', footer, 40, disk, disk, 0x0180100F, 4)
footer[68:84] = bytes(range(0xC0, 0xD0))
footer = checksum(bytes(footer), 64)
name = '.\\parent.vhd'.encode('utf-16-le')
header = bytearray(1024)
header[0:8] = b'cxsparse'
struct.pack_into('>QQIII', header, 8, 2**64 - 1, 1536, 0x10000, disk // block, block)
header[40:56] = bytes(range(0xA0, 0xB0))
header[64:64 + 20] = 'parent.vhd'.encode('utf-16-be')
header[576:580] = b'W2ru'
struct.pack_into('>III Q', header, 580, 512, len(name), 0, 2048)
header = checksum(bytes(header), 36)
out = bytearray(footer + header)
bat = [0xFFFFFFFF] * 4
out += b'\0' * 512                        # block table at 1536
out += name + b'\0' * (512 - len(name))   # locator at 2048
for b, bits in ((2, b'\x81'), (0, b'\x4a\xff')):
    bat[b] = len(out) // 512
    out += bits + b'\0' * (512 - len(bits)) + bytes([0x10 + b]) * block
struct.pack_into('>4I', out, 1536, *bat)
out += footer
sys.stdout.buffer.write(out)
PYTHON
# Names of first pieces of split raw images.
mkdir -p "$out/split_raw_naming"
printf 'disk.001' > "$out/split_raw_naming/numbers"
printf 'image.aa' > "$out/split_raw_naming/letters"
printf 'disk.img.000' > "$out/split_raw_naming/from-zero"
# One compressed QCOW2 cluster of 4 KiB (512 << 3) of text: zstd, and raw
# deflate padded to its 512-byte sector as qemu-img stores it.
mkdir -p "$out/qcow_cluster_decoder"
{ printf '\001\003'; yes 'a cluster of text' | head -c 4096 | zstd -q -c; } > "$out/qcow_cluster_decoder/zstd"
python3 -c "
import zlib, sys
c = zlib.compressobj(6, zlib.DEFLATED, -12)
d = c.compress((b'a cluster of text\n' * 228)[:4096]) + c.flush()
sys.stdout.buffer.write(b'\x00\x03' + d + b'\0' * (512 - len(d) % 512))" > "$out/qcow_cluster_decoder/deflate"
