#!/usr/bin/env bash
# Builds the Debian package as `make package` does (dpkg-buildpackage on a copy of the source
# tree; without the package's own test run, which `make test` covers) into a scratch directory,
# and checks it: lintian finds no error and no warning, the versions agree with the project's,
# the fonts are in Depends and apt pulls them in where they are missing, the files are the
# installed tree with the manual page and a machine-readable copyright file of the licence, and
# the shipped binary is stripped.
#
#   check-package.sh SOURCE_DIR VERSION COMPANY
set -euo pipefail
src=$1 version=$2 company=$3
id=org.sorvane.Sorvane
arch=$(dpkg --print-architecture)
fonts=(fonts-wqy-microhei fonts-noto-cjk fonts-arphic-uming)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2
bash "$src/scripts/build-package" --nocheck --jobs "$jobs" "$scratch" >/dev/null || exit 1

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$scratch/sorvane_${version}_$arch.deb
changes=$scratch/sorvane_${version}_$arch.changes
for f in "$deb" "$changes" "$scratch/sorvane_${version}_$arch.buildinfo"; do
  [ -f "$f" ] || { echo "FAIL: no $(basename "$f"); made: $(cd "$scratch" && echo *)" >&2; exit 1; }
done

# Lintian on everything the build made; informational and pedantic tags are shown, not failed.
if ! lintian --fail-on error,warning --pedantic --display-info "$changes" >"$scratch/lintian.txt" 2>&1
then
  fail "lintian reports errors or warnings"
fi
grep -v 'running with root privileges' "$scratch/lintian.txt" >&2 ||
  echo "lintian: no tags, pedantic and informational ones included"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
release_date=$(sed -n "s/.*<release version=\"$version\" date=\"\([^\"]*\)\".*/\1/p" "$metainfo")

# The changelog is the project's version, dated the release that the metainfo gives.
changelog=$src/debian/changelog
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version" ] ||
  fail "debian/changelog is version $(dpkg-parsechangelog -l "$changelog" -S Version), not $version"
[ "$(date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%F)" = "$release_date" ] ||
  fail "debian/changelog is not dated $release_date"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sorvane ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
case $(field Maintainer) in
"$company <"*">") ;;
*) fail "Maintainer is '$(field Maintainer)'" ;;
esac

# Depends: the libraries from dpkg-shlibdeps, each with a lower bound, and the fonts the window
# draws its captions with.
depends=$(field Depends)
for lib in libwebkit2gtk-4.1-0 libgtkmm-3.0-1v5 libgtk-3-0 libglib2.0-0 libc6 libstdc++6; do
  grep -qE "(^|, )${lib//+/\\+} \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
for dep in "${fonts[0]} | ${fonts[1]}" "${fonts[2]}"; do
  grep -qE "(^|, )$dep(,|$)" <<<"$depends" || fail "Depends lacks '$dep': $depends"
done
# Recommends: a colour emoji font, without which a keyword or a page with emoji shows boxes.
recommends=$(field Recommends)
grep -qE "(^|, )fonts-noto-color-emoji(,|$)" <<<"$recommends" ||
  fail "Recommends lacks fonts-noto-color-emoji: '$recommends'"

# apt pulls the fonts in on a machine without them: a simulated install against a copy of this
# machine's package status from which the fonts are taken out. Against the real status it adds
# only what is missing here.
no_fonts=$scratch/status-without-fonts
awk -v RS= -v ORS='\n\n' -v re="^Package: ($(IFS='|'; echo "${fonts[*]}"))\n" '$0 !~ re' \
  /var/lib/dpkg/status >"$no_fonts"
simulate() {
  { apt-get install --simulate -q -o Debug::NoLocking=1 "$@" "$deb" 2>&1 || true; } |
    sed -n 's/^Inst \([^ ]*\) .*/\1/p'
}
pulled=$(simulate -o Dir::State::status="$no_fonts")
grep -qxE "${fonts[0]}|${fonts[1]}" <<<"$pulled" && grep -qxF "${fonts[2]}" <<<"$pulled" &&
  grep -qxF sorvane <<<"$pulled" || {
  apt-get install --simulate -q -o Debug::NoLocking=1 -o Dir::State::status="$no_fonts" "$deb" >&2 || true
  fail "apt would not install the fonts with the package where they are missing" \
    "(are the package lists there? apt-get update)"
}
pulled=$(simulate)
for font in "${fonts[@]}"; do
  if dpkg-query -W -f='${db:Status-Status}' "$font" 2>/dev/null | grep -qx installed; then
    grep -qxF "$font" <<<"$pulled" && fail "apt would install $font again, which is installed"
  fi
done

# The contents: the installed tree under /usr with the manual page, and the package's docs.
expected=$(printf './usr/%s\n' bin/sorvane "share/applications/$id.desktop" \
  "share/metainfo/$id.metainfo.xml" share/icons/hicolor/{16x16,24x24,32x32,48x48}/apps/sorvane.png \
  share/man/man1/sorvane.1.gz share/doc/sorvane/copyright share/doc/sorvane/changelog.gz | sort)
listing=$(dpkg-deb -c "$deb")
actual=$(grep -v '^d' <<<"$listing" | awk '{print $6}' | sort)
if [ "$actual" != "$expected" ]; then
  fail "package contents differ (< expected, > packaged)"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi
awk '$2 != "root/root" {print}' <<<"$listing" | grep . >&2 && fail "files not owned by root"
grep -qE '^-rwxr-xr-x .* \./usr/bin/sorvane$' <<<"$listing" || fail "usr/bin/sorvane is not 0755"

# The copyright file is machine-readable (the copyright-format 1.0 header, one Files: *
# paragraph) and carries LICENSE: its holder and year, and its text word for word.
copyright=$root/usr/share/doc/sorvane/copyright
license=$src/LICENSE
[ "$(head -n1 "$copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file has no copyright-format 1.0 header"
grep -qx 'Upstream-Name: sorvane' "$copyright" || fail "the copyright file names no Upstream-Name"
holder=$(sed -n 's/^Copyright (c) //p' "$license")
[ "$holder" = "$(date +%Y -d "$release_date") $company" ] || fail "LICENSE names '$holder'"
files_paragraph=$(awk -v RS= '/^Files: \*\n/' "$copyright")
grep -qx "Copyright: $holder" <<<"$files_paragraph" || fail "Files: * is not 'Copyright: $holder'"
grep -qx 'License: Expat' <<<"$files_paragraph" || fail "Files: * is not 'License: Expat'"
license_text=$(sed -n '/^ /{s/^ //;s/^\.$//;p}' <<<"$files_paragraph")
diff <(sed -n '/^Permission/,$p' "$license") <(echo "$license_text") >&2 ||
  fail "the copyright file's licence text differs from LICENSE"

# The manual page renders without warnings and names the program, and the folders it lists are
# those of the program's name, the desktop entry's command, which no version changes.
program=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$id.desktop")
manual=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/sorvane.1.gz" \
  2>"$scratch/man.err") || fail "the manual page does not render"
[ -s "$scratch/man.err" ] && { cat "$scratch/man.err" >&2; fail "the manual page has warnings"; }
grep -qE '^ +sorvane - ' <<<"$manual" || fail "the manual page has no NAME line for sorvane"
for dir in "\$XDG_DATA_HOME/$program" "\$XDG_CACHE_HOME/$program"; do
  grep -qF "$dir" <<<"$manual" || fail "the manual page does not list $dir"
done
grep -q '^EXIT STATUS' <<<"$manual" || fail "the manual page has no EXIT STATUS"

# The metainfo states the licence of LICENSE.
grep -qF '<project_license>MIT</project_license>' "$metainfo" ||
  fail "the metainfo does not give the project's licence as MIT"

# The shipped binary is stripped but keeps its version, maker and language.
binary=$root/usr/bin/sorvane
case $(file -b "$binary") in
*", stripped"*) ;;
*) fail "usr/bin/sorvane is not stripped" ;;
esac
binary_strings=$(strings -n 4 "$binary")
for s in "Sorvane version $version" "Sorvane company $company" "Sorvane language zh_CN"; do
  grep -qxF "$s" <<<"$binary_strings" || fail "the packaged binary lacks '$s'"
done

[ "$failures" -eq 0 ] && echo "$(basename "$deb") is complete and lintian-clean; Depends: $depends"
exit $((failures > 0))
