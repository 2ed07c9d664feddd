#!/bin/sh
# The desktop program's mount and save against the command line's, as a row
# of bench/run.sh's table (the work lives in bench/ui/ui_vs_cli.sh).
set -eu
exec sh "$(dirname "$0")/ui/ui_vs_cli.sh" "$@"
