# Shared helpers of the command-line tests: sourced by tests/cli/test_*.sh,
# which run as `sh script <tessaly> <source-dir>`.
set -eu
TESSALY=${1:?usage: sh script <tessaly> <source-dir>}
SRC=${2:?usage: sh script <tessaly> <source-dir>}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-cli-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
FAILURES=0

fail() { echo "FAIL: $*" >&2; FAILURES=$((FAILURES + 1)); }
finish() {
  if [ "$FAILURES" -ne 0 ]; then echo "$FAILURES check(s) failed" >&2; exit 1; fi
  echo "all checks passed"
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() { [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"; }
# expect_status EXPECTED COMMAND...: runs tessaly, compares its exit status;
# its stderr is kept in $WORK/stderr.
expect_status() {
  want=$1; shift
  set +e; "$TESSALY" "$@" >"$WORK/stdout" 2>"$WORK/stderr"; got=$?; set -e
  [ "$got" = "$want" ] || fail "tessaly $*: exit $got, expected $want ($(head -c 300 "$WORK/stderr"))"
}
expect_stderr_has() { grep -qF -- "$1" "$WORK/stderr" || fail "stderr lacks [$1]: $(cat "$WORK/stderr")"; }

# The sample image, made fresh for each script.
make_sample() {
  IMG="$WORK/sample.img"
  sh "$SRC/tests/fixtures/make_sample_image.sh" "$IMG"
}

# The source is never written: hash and modification time before and after.
fingerprint() { printf '%s %s\n' "$(sha256sum "$1" | cut -d' ' -f1)" "$(stat -c %Y.%y "$1")"; }
remember_image() { IMG_PRINT=$(fingerprint "$IMG"); }
check_image_unchanged() { expect_eq "image unchanged after $1" "$IMG_PRINT" "$(fingerprint "$IMG")"; }
