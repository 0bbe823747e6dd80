#!/usr/bin/env bash
# The Debian package: made with cpack from the build, unpacked into a scratch
# root as dpkg would install it, checked as Debian checks a package (lintian,
# where it is installed or can be), and an installation of the sample
# database run with its programs, with nothing of the build on their paths.
#   deb_test.sh BUILD_DIR CPACK
set -euo pipefail
build=$1
cpack=$2
work=$build/test-tmp/Package.DebianPackage
rm -rf "$work"
mkdir -p "$work"

(cd "$build" && "$cpack" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
dpkg-deb -x "$deb" "$work/root"

fail() { echo "deb_test: $*" >&2; exit 1; }
root=$work/root/usr
programs=(vrpass1 vrpass2 roomchk vrcall vrref vrdump vrmkdb vrmksupp vrcheck vrsplit vrfind vrexport)
for lib in libvrtools.so libvrplatform.so libvrruntime.so; do
  [ -f "$root/lib/vora/$lib" ] || fail "$lib is not in the package's private library folder"
  [ ! -e "$root/lib/$lib" ] || fail "$lib is in /usr/lib, where every program would see it"
done
for p in "${programs[@]}"; do
  [ -x "$root/bin/$p" ] || fail "$p is not in the package"
  [ -f "$root/share/man/man1/$p.1.gz" ] || fail "the compressed manual page of $p is not in the package"
  if readelf -S "$root/bin/$p" | grep -q -e '\.debug_info' -e '\.symtab'; then fail "$p is not stripped"; fi
done
doc=$root/share/doc/vora-supplement-installer
[ -f "$doc/copyright" ] || fail "the package has no copyright file"
[ -f "$doc/changelog.gz" ] || fail "the package has no changelog"
control=$(dpkg-deb -f "$deb")
echo "$control" | grep -q '^Depends: .*libc6 (>= ' || fail "Depends is not computed from the libraries used: $control"
echo "$control" | grep -q '^Recommends: mtools' || fail "the package does not recommend mtools: $control"
echo "$control" | grep -q '^ Installs a quarterly supplement' || fail "the package has no long description: $control"

# Debian's own check: no errors.
if ! command -v lintian >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lintian >/dev/null 2>&1 || true
fi
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
else
  echo "deb_test: lintian is not installed (and cannot be): the package is not checked by it"
fi

# Run from the unpacked folder, with an empty environment and from another
# folder: the libraries must come from the package's own library folder.
want=$("$build/bin/roomchk" --version)
got=$(cd "$work" && env -i "$root/bin/roomchk" --version)
[ "$got" = "$want" ] || fail "roomchk --version from the package says '$got', the build '$want'"
libs=$(env -i ldd "$root/bin/roomchk")
echo "$libs" | grep -q "$root/bin/../lib/vora/libvrplatform.so" || fail "roomchk does not load the package's libvrplatform.so: $libs"
man_version=$(gzip -dc "$root/share/man/man1/roomchk.1.gz" | sed -n 's/^\.TH ROOMCHK 1 "" "\([^"]*\)".*/\1/p')
[ "roomchk $man_version" = "$want" ] || fail "the manual page gives version '$man_version'"

# An installation of the sample database with the package's programs alone.
(cd "$work" && env -i "$root/bin/vrmkdb" db >"$work/vrmkdb.log" 2>&1) || { cat "$work/vrmkdb.log"; fail "vrmkdb failed"; }
printf 'NNN<Enter>' >"$work/keys.txt"
for i in $(seq 20); do printf '<Enter>' >>"$work/keys.txt"; done
(cd "$work/db" && env -i VORA_SCREEN=headless VORA_KEYS="$work/keys.txt" VORA_JOURNAL="$work/journal" \
  VORA_PRINTER="$work/printer.txt" "$root/bin/vrpass1" >"$work/install.log" 2>&1) ||
  { cat "$work/install.log"; fail "the installation with the package's programs failed"; }
(cd "$work/db" && env -i "$root/bin/vrcheck" >"$work/check.log" 2>&1) || { cat "$work/check.log"; fail "vrcheck finds faults after the installation"; }
echo "deb_test: $deb installs, passes lintian and installs the sample supplement"
