#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR under a prefix of its own, as `make install` does, and
# checks the tree: every file in its standard place and nothing else, the icons at their sizes,
# the desktop entry and the metainfo valid and naming each other and the program, the manual page.
#
#   check-install.sh BUILD_DIR VERSION COMPANY
set -euo pipefail
build=$1 version=$2 company=$3
id=org.sorvane.Sorvane
prefix=/opt/sorvane-test

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR=$scratch cmake --install "$build" --prefix "$prefix" >/dev/null
root=$scratch$prefix

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The tree, exactly, and nothing outside the prefix.
expected=$(printf "${prefix#/}/%s\n" bin/sorvane "share/applications/$id.desktop" \
  "share/metainfo/$id.metainfo.xml" share/icons/hicolor/{16x16,24x24,32x32,48x48}/apps/sorvane.png \
  share/man/man1/sorvane.1 | sort)
actual=$(cd "$scratch" && find . ! -type d | sed 's|^\./||' | sort)
if [ "$actual" != "$expected" ]; then
  fail "installed files differ from the expected tree (< expected, > installed)"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi
[ -x "$root/bin/sorvane" ] || fail "bin/sorvane is not executable"

# Each icon at its own size, RGBA, in the hicolor directory of that size.
for size in 16 24 32 48; do
  icon=$root/share/icons/hicolor/${size}x$size/apps/sorvane.png
  [ -f "$icon" ] || continue
  info=$(file -b "$icon")
  case $info in
  "PNG image data, $size x $size, 8-bit/color RGBA,"*) ;;
  *) fail "$icon: $info" ;;
  esac
done

# The validators, on the installed files; validate-tree also finds the launchable desktop entry.
entry=$root/share/applications/$id.desktop
metainfo=$root/share/metainfo/$id.metainfo.xml
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
appstreamcli validate --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --no-net "$metainfo" >&2 || true
  fail "appstreamcli rejects $metainfo"
}
appstreamcli validate-tree --no-net "$root" >/dev/null || {
  appstreamcli validate-tree --no-net "$root" >&2 || true
  fail "appstreamcli validate-tree rejects the installed tree"
}

# The desktop entry: what it starts, its icon, and the window class it is matched by. The class
# is the application title that the program sets (its WM_CLASS), so it is one of the binary's
# strings, as is the version.
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = sorvane ] || fail "Exec is '$(key Exec)'"
[ "$(key Icon)" = sorvane ] || fail "Icon is '$(key Icon)'"
# The title: the name and the major and minor version, with no blank between them.
[ "$(key Name)" = "SorvaneV$(cut -d. -f1,2 <<<"$version")" ] || fail "Name is '$(key Name)'"
[ "$(key StartupWMClass)" = "$(key Name)" ] || fail "StartupWMClass is '$(key StartupWMClass)'"
[ -n "$(key 'Comment\[zh_CN\]')" ] || fail "no Chinese comment"
binary_strings=$(strings -n 4 "$root/bin/sorvane")
grep -qxF "$(key StartupWMClass)" <<<"$binary_strings" ||
  fail "the binary never sets the title '$(key StartupWMClass)'"
for s in "Sorvane version $version" "Sorvane company $company" "Sorvane language zh_CN"; do
  grep -qxF "$s" <<<"$binary_strings" || fail "the binary lacks '$s'"
done

# The metainfo: its id and launchable match the file names, the release is the project's.
xml=$(tr -d '\n' <"$metainfo")
grep -qF "<id>$id</id>" <<<"$xml" || fail "metainfo id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" <<<"$xml" ||
  fail "metainfo does not launch $id.desktop"
grep -qF "<release version=\"$version\"" <<<"$xml" || fail "no release $version"
grep -qF "<developer_name>$company</developer_name>" <<<"$xml" || fail "developer is not $company"
grep -qF "<name>$(key Name)</name>" <<<"$xml" || fail "metainfo and desktop entry disagree on the name"
grep -qE '<lang[^>]*>zh_CN</lang>' <<<"$xml" || fail "metainfo does not declare zh_CN"
[ "$(grep -o '<caption>' <<<"$xml" | wc -l)" -eq "$(grep -o '<screenshot[ >]' <<<"$xml" | wc -l)" ] ||
  fail "a screenshot has no caption"

[ "$failures" -eq 0 ] && echo "installed tree under $prefix is complete and valid"
exit $((failures > 0))
