#!/usr/bin/env bash
# Builds the Debian package from the build's CPack configuration, as `make package` does, into a
# scratch directory, and checks it: its name, its control fields, its contents, the dependencies
# computed from the binary, and the version in the shipped (stripped) binary.
#
#   check-package.sh BUILD_DIR VERSION COMPANY
set -euo pipefail
build=$1 version=$2 company=$3
id=org.sorvane.Sorvane
arch=$(dpkg --print-architecture)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$scratch/sorvane_${version}_$arch.deb
if [ ! -f "$deb" ]; then
  echo "FAIL: no $(basename "$deb"); cpack made: $(cd "$scratch" && echo *.deb)" >&2
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sorvane ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
case $(field Maintainer) in
"$company <"*">") ;;
*) fail "Maintainer is '$(field Maintainer)'" ;;
esac
[ -n "$(field Description)" ] || fail "no Description"

# Depends comes from dpkg-shlibdeps: the libraries of the toolkit and the web engine, each with
# a lower version bound.
depends=$(field Depends)
for lib in libwebkit2gtk-4.1-0 libgtkmm-3.0-1v5 libgtk-3-0 libglib2.0-0 libc6 libstdc++6; do
  grep -qE "(^|, )${lib//+/\\+} \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# The contents: the installed tree under /usr, owned by root.
expected=$(printf './usr/%s\n' bin/sorvane "share/applications/$id.desktop" \
  "share/metainfo/$id.metainfo.xml" share/icons/hicolor/{16x16,24x24,32x32,48x48}/apps/sorvane.png |
  sort)
listing=$(dpkg-deb -c "$deb")
actual=$(grep -v '^d' <<<"$listing" | awk '{print $6}' | sort)
if [ "$actual" != "$expected" ]; then
  fail "package contents differ (< expected, > packaged)"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi
awk '$2 != "root/root" {print}' <<<"$listing" | grep . >&2 && fail "files not owned by root"
grep -qE '^-rwxr-xr-x .* \./usr/bin/sorvane$' <<<"$listing" || fail "usr/bin/sorvane is not 0755"

# The shipped binary is stripped but keeps its version, maker and language.
dpkg-deb -x "$deb" "$scratch/root"
binary=$scratch/root/usr/bin/sorvane
case $(file -b "$binary") in
*", stripped"*) ;;
*) fail "usr/bin/sorvane is not stripped" ;;
esac
binary_strings=$(strings -n 4 "$binary")
for s in "Sorvane version $version" "Sorvane company $company" "Sorvane language zh_CN"; do
  grep -qxF "$s" <<<"$binary_strings" || fail "the packaged binary lacks '$s'"
done

[ "$failures" -eq 0 ] && echo "$(basename "$deb") is complete; Depends: $depends"
exit $((failures > 0))
