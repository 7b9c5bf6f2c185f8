#!/bin/bash
# cmake --install into a scratch root: one folder holds the executable and the web client's
# files, bin/velquor links to it, and the program started through the link from the PATH
# serves the installed index.html.
. "$(dirname "$0")/common.sh"

root="$scratch/root"
prefix=/usr/local
DESTDIR="$root" cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"
tree="$root$prefix"

[ -L "$tree/bin/velquor" ] || fail "bin/velquor is not a link"
[ "$(readlink "$tree/bin/velquor")" = "../lib/velquor/velquor" ] ||
    fail "bin/velquor links to $(readlink "$tree/bin/velquor")"
[ -x "$tree/lib/velquor/velquor" ] || fail "no executable in lib/velquor"
installed=$(cd "$tree/lib/velquor" && find . -maxdepth 1 -type f ! -name velquor -printf '%f\n' | sort)
[ "$installed" = "$(app_files)" ] ||
    fail "lib/velquor holds [$installed], the build's app folder [$(app_files)]"
check_desktop_entry "$tree/share/applications/velquor.desktop"
check_icons "$tree/share"

start_xvfb
export VELQUOR_INSTANCE_DIR="$scratch/instance"
mkdir -m 700 "$VELQUOR_INSTANCE_DIR"
export PATH="$tree/bin:$PATH"
[ "$(command -v velquor)" = "$tree/bin/velquor" ] || fail "PATH finds $(command -v velquor)"
start_velquor "$scratch/velquor.log" velquor /port=0
port=$(wait_for_port "$scratch/velquor.log")
wait_for_page "http://127.0.0.1:$port/" "$scratch/index.html" "$scratch/velquor.log"
cmp "$scratch/index.html" "$source_dir/web/index.html" ||
    fail "/ is not web/index.html"

# A second start of the installed program hands over to the running one and ends at once.
first_pid=$velquor_pid
start_velquor "$scratch/second.log" velquor /port=0
second_pid=$velquor_pid
for i in $(seq 100); do
    kill -0 "$second_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$second_pid" 2>/dev/null && fail "the second start is still running"
wait "$second_pid" || fail "the second start ended with $?: $(cat "$scratch/second.log")"
velquor_pid=$first_pid
kill -0 "$velquor_pid" 2>/dev/null || fail "the first instance ended"
curl -fsS --max-time 5 -o /dev/null "http://127.0.0.1:$port/" || fail "the first stopped serving"
stop_velquor
echo "PASS: installed under $prefix, served / on port $port through bin/velquor; a second start handed over"
