#!/bin/sh
# Installs the build tree into a fresh DESTDIR with the prefix /usr and compares every file
# that lands there, with its mode, against the table of expected paths.
#   check-install.sh CMAKE BUILD_DIR STAGE_DIR TABLE WITH_WINDOW(ON|OFF)
set -eu
cmake=$1 build=$2 stage=$3 table=$4 window=$5

rm -rf "$stage"
mkdir -p "$stage"
DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr >/dev/null

expected=$(grep -v '^#' "$table" | while read -r mode path only; do
    [ -z "$mode" ] && continue
    [ "${only:-}" = window ] && [ "$window" != ON ] && continue
    echo "$mode $path"
done | sort)
actual=$(cd "$stage" && find . -type f -printf '%m %P\n' | sort)
# Anything that is not a plain file or folder (a link, a device) is a fault as well.
others=$(cd "$stage" && find . ! -type f ! -type d -printf '%P\n')

status=0
if [ "$expected" != "$actual" ]; then
    echo "installed tree differs from $table (- expected, + installed):"
    printf '%s\n' "$expected" > "$stage.expected"
    printf '%s\n' "$actual" > "$stage.actual"
    diff -u "$stage.expected" "$stage.actual" | tail -n +3 || true
    status=1
fi
if [ -n "$others" ]; then
    echo "not plain files: $others"
    status=1
fi
# The installed command runs from where it was installed.
if ! "$stage/usr/bin/trawlet-cli" --help >/dev/null; then
    echo "the installed trawlet-cli does not run"
    status=1
fi
[ $status -eq 0 ] && echo "installed tree as expected"
exit $status
