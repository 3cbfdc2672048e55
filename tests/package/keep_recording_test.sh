#!/usr/bin/env bash
# The service's keep-recording step: a previous non-empty capture.avi is
# renamed after the time it was last written, never over another file; an
# empty or missing one is left alone.
#   keep_recording_test.sh PATH/TO/keep-recording
set -euo pipefail
keep=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# One case: the files before (name=content, "" for an empty file), then the
# files after, each as name=content, sorted, and the exit status.
#   check NAME "BEFORE" "AFTER" STATUS
check() {
  local name=$1 before=$2 after=$3 status=$4
  local dir="$work/$name" entry actual result=0
  mkdir -p "$dir"
  for entry in $before; do
    printf '%s' "${entry#*=}" >"$dir/${entry%%=*}"
    touch -d '2026-01-02 03:04:05' "$dir/${entry%%=*}"
  done
  "$keep" "$dir/capture.avi" >"$dir.out" 2>&1 || result=$?
  actual=$(cd "$dir" && for f in *; do if [ -e "$f" ]; then echo "$f=$(cat "$f")"; fi; done | sort | xargs)
  [ "$result" = "$status" ] || fail "$name: exit status $result, expected $status ($(cat "$dir.out"))"
  [ "$actual" = "$after" ] || fail "$name: files '$actual', expected '$after'"
}

check no-recording "" "" 0
check empty-recording "capture.avi=" "capture.avi=" 0
check kept "capture.avi=drive" "capture-20260102-030405.avi=drive" 0
check name-taken "capture.avi=new capture-20260102-030405.avi=old" \
  "capture-20260102-030405-1.avi=new capture-20260102-030405.avi=old" 0
check names-taken "capture.avi=new capture-20260102-030405.avi=a capture-20260102-030405-1.avi=b" \
  "capture-20260102-030405-1.avi=b capture-20260102-030405-2.avi=new capture-20260102-030405.avi=a" 0
check other-files-untouched "capture.avi=drive notes.txt=x" "capture-20260102-030405.avi=drive notes.txt=x" 0

# A folder it cannot write to: the recording stays where it is and the
# failure is reported (as root, permissions do not stop it: not tested).
if [ "$(id -u)" -ne 0 ]; then
  mkdir -p "$work/read-only" && printf drive >"$work/read-only/capture.avi" && chmod a-w "$work/read-only"
  status=0
  "$keep" "$work/read-only/capture.avi" >/dev/null 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "read-only folder: reported success"
  [ "$(cat "$work/read-only/capture.avi")" = drive ] || fail "read-only folder: recording changed"
  chmod u+w "$work/read-only"
fi

usage_status=0
"$keep" >/dev/null 2>&1 || usage_status=$?
[ "$usage_status" = 2 ] || fail "no argument: exit status $usage_status, expected 2"

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "keep-recording cases passed"
