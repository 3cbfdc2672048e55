#!/usr/bin/env bash
# Builds the Debian package from a build folder with cpack, without
# installing it, and checks it:
#   - its file name, fields and shlibdeps-made dependencies;
#   - that it holds exactly the expected files, with their modes, and that
#     the programs are stripped, find their libraries and run;
#   - that the manual pages format without warnings;
#   - that lintian reports no error, and that every warning it reports is
#     one the README lists as accepted;
#   - that systemd-analyze verify accepts the service unit as installed.
# Exits 77 (skipped) when a tool it needs is not installed.
#   check_package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3

for tool in cpack dpkg-deb dpkg-shlibdeps file lintian man systemd-analyze; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
arch=$(dpkg --print-architecture)
package="$work/cpack/dialcam_${version}_${arch}.deb"
if [ ! -f "$package" ]; then
  ls "$work/cpack"
  echo "FAIL: no package named $(basename "$package")"
  exit 1
fi
echo "package: $(basename "$package")"

# Fields.
field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = dialcam ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libopencv-core libopencv-highgui libopencv-videoio libxcb1 \
  libturbojpeg libavformat libavcodec libtomlplusplus3; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library"
done

# Contents: exactly these files, with these modes; the test equipment's
# testbed build and the tests stay out.
expected=$(cat <<'LIST'
-rw-r--r-- ./etc/dialcam/dialcam.toml
-rwxr-xr-x ./usr/bin/dialcam
-rwxr-xr-x ./usr/bin/dialcam-dial-render
-rwxr-xr-x ./usr/bin/dialcam-ssm-ecu-sim
-rw-r--r-- ./usr/lib/systemd/system/dialcam.service
-rw-r--r-- ./usr/share/doc/dialcam/changelog.gz
-rw-r--r-- ./usr/share/doc/dialcam/copyright
-rw-r--r-- ./usr/share/doc/dialcam/examples/99-dialcam.rules
-rw-r--r-- ./usr/share/man/man1/dialcam-dial-render.1.gz
-rw-r--r-- ./usr/share/man/man1/dialcam-ssm-ecu-sim.1.gz
-rw-r--r-- ./usr/share/man/man1/dialcam.1.gz
LIST
)
actual=$(dpkg-deb --contents "$package" | awk '$1 !~ /^d/ {print $1, $6}' | sort -k 2)
if [ "$actual" != "$expected" ]; then
  fail "package contents differ from the expected list"
  diff <(echo "$expected") <(echo "$actual") || true
fi
owners=$(dpkg-deb --contents "$package" | awk '{print $2}' | sort -u)
[ "$owners" = root/root ] || fail "files not owned by root/root: $owners"

root="$work/root"
dpkg-deb --extract "$package" "$root"

# The configuration file: a conffile, and the one of the source tree, which
# the configuration tests hold to be the defaults.
conffiles=$(dpkg-deb --info "$package" conffiles 2>/dev/null || true)
[ "$conffiles" = /etc/dialcam/dialcam.toml ] || fail "conffiles is '$conffiles', not /etc/dialcam/dialcam.toml"
cmp -s "$root/etc/dialcam/dialcam.toml" "$source/packaging/dialcam.toml" ||
  fail "/etc/dialcam/dialcam.toml differs from packaging/dialcam.toml"

# The programs: stripped, their libraries found, and they start.
for program in dialcam dialcam-ssm-ecu-sim dialcam-dial-render; do
  path="$root/usr/bin/$program"
  file "$path" | grep -q ', stripped' || fail "$program is not stripped"
  if ldd "$path" | grep -q 'not found'; then
    fail "$program misses libraries"
    ldd "$path" | grep 'not found'
  fi
done
"$root/usr/bin/dialcam-ssm-ecu-sim" --help | grep -q -- '--link PATH' ||
  fail "dialcam-ssm-ecu-sim --help does not print its usage"
"$root/usr/bin/dialcam-dial-render" "$work/dials.png" 3000 80 0.5 90 30 ||
  fail "dialcam-dial-render could not draw the dials"
[ -s "$work/dials.png" ] || fail "dialcam-dial-render wrote no image"

# The manual pages format cleanly; dialcam(1) has the sections a user
# looks for.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# Wide enough that no line is broken or word hyphenated.
text=$(MANWIDTH=1000 man -l "$root/usr/share/man/man1/dialcam.1.gz" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION 'SERIAL PORT' FILES CONSOLE 'EXIT STATUS'; do
  grep -q "^$heading\$" <<<"$text" || fail "dialcam(1) has no $heading section"
done
for line in 'ERROR: Cound not open SSM Device' 'ERROR: Cound not create a video file capture.avi' \
  /dev/COM2 /dev/ttyS1 /var/lib/dialcam 'journalctl -u dialcam'; do
  grep -qF -- "$line" <<<"$text" || fail "dialcam(1) does not mention '$line'"
done

# lintian: no error; each warning is one the README accepts, by its tag.
findings=$(lintian --no-cfg "$package" 2>/dev/null || true)
echo "lintian:"
echo "${findings:-  (nothing)}"
if grep -q '^E: ' <<<"$findings"; then
  fail "lintian reports errors"
fi
for tag in $(awk '/^W: / {print $3}' <<<"$findings" | sort -u); do
  grep -qF -- "\`$tag\`" "$source/README.md" || fail "lintian warning $tag is not listed in README.md"
done

# The service unit as installed: systemd-analyze looks up the programs it
# names under --root, so the package's files go beside a copy of this
# machine's units, which dialcam.service's dependencies refer to; and it
# looks up the manual page of Documentation= with man, here in the package.
unit="$root/usr/lib/systemd/system/dialcam.service"
grep -qx "ExecStart=/usr/bin/stdbuf -oL /usr/bin/dialcam --config /etc/dialcam/dialcam.toml" "$unit" ||
  fail "the unit does not start /usr/bin/dialcam --config /etc/dialcam/dialcam.toml"
# The shipped file is a valid configuration, the built-in one.
"$root/usr/bin/dialcam" --config "$root/etc/dialcam/dialcam.toml" --print-config >"$work/printed.toml" ||
  fail "dialcam refuses the shipped configuration file"
cmp -s "$work/printed.toml" "$source/packaging/dialcam.toml" ||
  fail "the shipped configuration does not print back as itself"
# stdbuf, which the unit starts dialcam with, comes with coreutils and is
# on every Debian system: it goes in beside them.
cp -n /usr/bin/stdbuf "$root/usr/bin/"
for units in /lib/systemd/system /usr/lib/systemd/system; do
  [ -d "$units" ] && cp -rn "$units/." "$root/usr/lib/systemd/system/"
done
if ! verify=$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" dialcam.service 2>&1) || [ -n "$verify" ]; then
  fail "systemd-analyze verify: $verify"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
