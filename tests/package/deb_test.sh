#!/usr/bin/env bash
# The Debian package: made with cpack from the build, unpacked into a folder
# as dpkg would install it, and its programs run from there with nothing of
# the build on their paths.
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
  [ -f "$root/lib/$lib" ] || fail "$lib is not in the package"
done
for p in "${programs[@]}"; do
  [ -x "$root/bin/$p" ] || fail "$p is not in the package"
  [ -f "$root/share/man/man1/$p.1" ] || fail "the manual page of $p is not in the package"
done

# Run from the unpacked folder, with an empty environment and from another
# folder: the libraries must come from the package's own lib folder.
want=$("$build/bin/roomchk" --version)
got=$(cd "$work" && env -i "$root/bin/roomchk" --version)
[ "$got" = "$want" ] || fail "roomchk --version from the package says '$got', the build '$want'"
libs=$(env -i ldd "$root/bin/roomchk")
echo "$libs" | grep -q "$root/bin/../lib/libvrplatform.so" || fail "roomchk does not load the package's libvrplatform.so: $libs"
man_version=$(sed -n 's/^\.TH ROOMCHK 1 "" "\([^"]*\)".*/\1/p' "$root/share/man/man1/roomchk.1")
[ "roomchk $man_version" = "$want" ] || fail "the manual page gives version '$man_version'"
echo "deb_test: $deb installs and runs"
