#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: every deliverable where it belongs, the files that name
# installed paths naming this prefix, the installed programs finding their signing library in the
# private folder by its default name, and korvelctl's manual page saying what `korvelctl --help` says.
# Usage: install-tree-test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install-tree-test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/korvel bin/korvelctl bin/korvelservice bin/korvel-service-restart lib/korvel/libkorvelsign.so \
  lib/systemd/system/korvelservice.service lib/sysusers.d/korvel.conf share/applications/korvel.desktop \
  share/icons/hicolor/scalable/apps/korvel.svg share/korvel/config.ini share/doc/korvel/README.md \
  share/doc/korvel/copyright share/doc/korvel/changelog.gz share/man/man1/korvel.1.gz \
  share/man/man1/korvelctl.1.gz share/man/man8/korvelservice.8.gz share/man/man8/korvel-service-restart.8.gz; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
# One copy of each: no second library or restart script elsewhere.
[ "$(find "$prefix" -name libkorvelsign.so | wc -l)" -eq 1 ] || fail "more than one signing library installed"
[ "$(find "$prefix" -name korvel-service-restart | wc -l)" -eq 1 ] || fail "more than one restart script installed"

grep -qx "ExecStart=$prefix/bin/korvelservice" "$prefix/lib/systemd/system/korvelservice.service" ||
  fail "the unit does not start $prefix/bin/korvelservice"
grep -qx "Exec=env GNUTLS_NO_IMPLICIT_INIT=1 $prefix/bin/korvel" "$prefix/share/applications/korvel.desktop" ||
  fail "the desktop entry does not start $prefix/bin/korvel"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$prefix/share/applications/korvel.desktop"; fi

for program in korvel korvelctl korvelservice; do
  "$prefix/bin/$program" --version | grep -qx "$program [0-9]*\.[0-9]*\.[0-9]*\.[0-9]*" || fail "$program --version"
done

# The default SIGN_LIBRARY, a bare name, is found in the private folder: the media list needs the library.
data=$(mktemp -d)
trap 'rm -rf "$prefix" "$data"' EXIT
KORVEL_PROGRAMDATA=$data/ XDG_CONFIG_HOME=$data/config/ KORVEL_LOG_DIR=$data/ PKCS11_MODULES= \
  "$prefix/bin/korvelctl" sign --list-media >"$data/media.out" 2>"$data/media.err" ||
  fail "the installed korvelctl did not load the installed signing library: $(cat "$data/media.err")"
grep -q "Ініціалізація бібліотеки підпису - виконано" "$data/media.err" || fail "no library start in: $(cat "$data/media.err")"

# The manual page carries --help at the page's width (72 columns), line by line (roff escapes taken out).
help=$(COLUMNS=72 "$prefix/bin/korvelctl" --help)
page=$(gzip -dc "$prefix/share/man/man1/korvelctl.1.gz" | sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/^\\&//')
while IFS= read -r line; do
  grep -qxF -- "$line" <<<"$page" || fail "korvelctl's manual page lacks: $line"
done <<<"$help"
echo "install-tree-test: installed and checked in $prefix"
