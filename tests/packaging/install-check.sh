#!/bin/sh
# Installs a build three ways (under a prefix, staged with DESTDIR, stripped)
# and checks that every file lands under the prefix and nowhere else.
#   install-check.sh BUILD_DIR BUNDLE_ID
set -eu
build=$1 id=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The files an installed tree must hold, relative to its prefix.
expect() {
  prefix=$1
  for f in bin/quorvani "share/$id/bridge.js" "share/$id/storage-snapshot.js" "share/$id/offline.html" \
           "share/$id/icon.svg" "share/$id/status-icon.png" "share/$id/icon-16.png" "share/$id/icon-32.png" \
           "share/$id/icon-48.png" "share/$id/icon-128.png" "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
           "share/icons/hicolor/scalable/apps/$id.svg"; do
    [ -f "$prefix/$f" ] || fail "missing $f under $prefix"
  done
  for ext in web-extensions/qvn-webext.so site-web-extensions/qvn-site-webext.so; do
    found=$(find "$prefix" -path "*/$id/$ext" -type f)
    case "$found" in "$prefix"/lib*/"$id/$ext") ;; *) fail "no $ext under $prefix/lib*/$id (found: $found)" ;; esac
  done
}

# 1. --prefix: every installed path is under it.
cmake --install "$build" --prefix "$root/p" >"$root/p.log" || { cat "$root/p.log"; fail "install --prefix"; }
expect "$root/p"
outside=$(grep -v "^$root/p/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

# 2. DESTDIR staging: the tree lands under DESTDIR + prefix, nothing at the prefix itself.
DESTDIR="$root/stage" cmake --install "$build" --prefix "$root/final" >"$root/stage.log" \
  || { cat "$root/stage.log"; fail "install with DESTDIR"; }
expect "$root/stage$root/final"
[ ! -e "$root/final" ] || fail "DESTDIR install wrote to the prefix itself"

# 3. --strip: the binary and the extension lose their symbols.
cmake --install "$build" --prefix "$root/s" --strip >"$root/s.log" || { cat "$root/s.log"; fail "install --strip"; }
expect "$root/s"
for f in "$root/s/bin/quorvani" $(find "$root/s" -name "qvn-*webext.so"); do
  if readelf -S "$f" | grep -q -E '\.symtab|\.debug_info'; then fail "not stripped: $f"; fi
done
"$root/s/bin/quorvani" --version >/dev/null || fail "the stripped program does not run"
echo "install layout: prefix, DESTDIR and --strip ok"
