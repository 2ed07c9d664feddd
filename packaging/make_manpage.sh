#!/bin/sh
# Writes the manual page of tessaly from its own --help texts, so the page
# says exactly what the program says: make_manpage.sh TESSALY OUTPUT
set -eu
tessaly=$1
out=$2
version=$("$tessaly" --version | sed 's/^tessaly //')

# printf, not echo: sh's echo would read the troff escapes itself.
# Help text as troff: no fill, backslashes and leading dots/quotes made literal.
as_troff() {
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/" -e 's/^-/\\-/' -e 's/ -/ \\-/g'
}

commands=$("$tessaly" --help | awk '/^Subcommands:/ {on=1; next} on && /^$/ {exit} on {print $1}')
{
  echo ".TH TESSALY 1 \"\" \"tessaly $version\" \"User Commands\""
  echo ".SH NAME"
  printf '%s\n' 'tessaly \- recover lost and deleted files from disks and disk images'
  echo ".SH SYNOPSIS"
  echo ".B tessaly"
  printf '%s\n' '[\fIOPTIONS\fR] \fICOMMAND\fR [\fIARGUMENTS\fR]'
  echo ".SH DESCRIPTION"
  echo "tessaly reads partition tables and file systems of disks and disk images from raw"
  echo "sectors, never writing to them, and lists, saves, scans and carves what it finds."
  echo ".PP"
  echo ".nf"
  "$tessaly" --help | as_troff
  echo ".fi"
  echo ".SH COMMANDS"
  for command in $commands; do
    echo ".SS $command"
    echo ".nf"
    "$tessaly" "$command" --help | as_troff
    echo ".fi"
  done
  echo ".SH SEE ALSO"
  echo "The desktop program TessalyForWindows, installed beside it."
} >"$out.tmp"
mv "$out.tmp" "$out"
