#!/bin/sh
# Runs a Windows test program under wine with a folder that holds one Unix
# symbolic link, "out", leading to a folder outside it that holds
# "secret.txt" (wine's own CreateSymbolicLinkW makes no link). The folder's
# Unix path is in QEL_WINE_LINK_FOLDER.
#   sh with_wine_link.sh program.exe [arguments...]
set -eu
dir=$(mktemp -d /tmp/qel-wine-link-XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/Documents" "$dir/outside"
echo outside > "$dir/outside/secret.txt"
ln -s "$dir/outside" "$dir/Documents/out"
QEL_WINE_LINK_FOLDER="$dir/Documents" wine "$@"
status=$?
# What the link led to is still there.
[ "$(cat "$dir/outside/secret.txt")" = outside ] || { echo "the file behind the link changed" >&2; exit 1; }
exit $status
