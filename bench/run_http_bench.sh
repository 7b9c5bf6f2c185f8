#!/usr/bin/env bash
# The HTTP path a user runs, against nginx ("return 200;", 2 workers, no keep-alive, no access
# log) measured in the same run:
#   1. "/move.api?x=3&y=-2", one request per connection as the phone sends it, at 16 clients
#      and at 1 client, in alternating rounds: rate, p50 and p99, the ratio to nginx. Targets:
#        velquor   the program itself (/noqr, log closed) with its real dispatcher and XTest
#                  input on a private Xvfb;
#        no-input  bench/http_bench_server: the same server and dispatcher, input going nowhere;
#        nginx     the reference.
#   2. The phone (1 client from 127.0.0.1) while idle connections from 127.0.0.2 sit on the
#      server and come back whenever it closes them. The phone sends 60 moves a second, as
#      touch events come, so a stall also shows in the moves that wait behind it ("late p99",
#      from each move's scheduled start), not only in the one request that met it.
#   3. The program's resident memory (VmRSS): idle after start, after malformed requests, and
#      after "/qr.api" asks for absurd window sizes and then hides the window.
#   4. Typing from three clients at once, with more characters the layout lacks than it has free
#      keycodes: VmRSS idle, after a 10 s flood and 5 s later; the keyboard-map notices another
#      X client receives; and the time from SIGTERM to the program's end after a 3 s burst.
# Goals are printed next to the figures and gathered at the end.
#
#   bench/run_http_bench.sh [BUILD_DIR] [ROUNDS] [SECONDS]
#
# BUILD_DIR is configured with the release preset plus the benchmarks (default
# build/release-bench). With the defaults (5 rounds of 3 s per target and client count, 10 s
# per target with 600 idle connections, 100000 malformed requests, a 10 s typing flood) the run
# takes about 3.5 min.
# Environment: VELQUOR_BENCH_IDLE (idle connections, 600), VELQUOR_BENCH_IDLE_SECONDS (10),
# VELQUOR_BENCH_MALFORMED (100000), VELQUOR_BENCH_IO_THREADS (for no-input only),
# VELQUOR_BENCH_TYPING_SECONDS (10).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build/release-bench}"
rounds="${2:-5}"
seconds="${3:-3}"
idle="${VELQUOR_BENCH_IDLE:-600}"
idle_seconds="${VELQUOR_BENCH_IDLE_SECONDS:-10}"
malformed="${VELQUOR_BENCH_MALFORMED:-100000}"
io_threads="${VELQUOR_BENCH_IO_THREADS:-}"
rss_goal_kb=$((5 * 1024))

command -v nginx >/dev/null || PATH="$PATH:/usr/sbin"
missing=""
command -v nginx >/dev/null || missing="$missing nginx-light"
command -v Xvfb >/dev/null || missing="$missing xvfb"
command -v ss >/dev/null || missing="$missing iproute2"
command -v curl >/dev/null || missing="$missing curl"
if [ -n "$missing" ]; then
    echo "missing Debian packages:$missing (see the README's benchmark section)" >&2
    exit 1
fi

cmake --preset release -B "$build" -DVELQUOR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 >/dev/null
exe="$build/app/velquor"
load="$build/bench/http_load"

support=$root/tests/support
. "$support/e2e.sh"
e2e_begin
work="$E2E_WORK"
results="$work/results"
# The program on X through XTest, as on a desktop, never on Qt's offscreen platform.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
e2e_start_xvfb 1280x800x24

answers() { "$load" --target "t=$1" --get "$2" >/dev/null 2>&1; }

# nginx as measured in the project's facts: two workers, no keep-alive, an empty 200.
nginx_port="$("$load" --free-port)"
mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    keepalive_timeout 0;
    client_body_temp_path $work/nginx/tmp/body;
    proxy_temp_path $work/nginx/tmp/proxy;
    fastcgi_temp_path $work/nginx/tmp/fastcgi;
    uwsgi_temp_path $work/nginx/tmp/uwsgi;
    scgi_temp_path $work/nginx/tmp/scgi;
    server {
        listen 127.0.0.1:$nginx_port backlog=4096;
        location / { return 200; }
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx.err" &
nginx_pid=$!
e2e_on_exit "kill $nginx_pid; wait $nginx_pid"
wait_for "nginx to answer" 100 answers "$nginx_port" /

# The server with input going nowhere, on a port the system picks.
server_args=()
[ -n "$io_threads" ] && server_args+=(--io-threads "$io_threads")
"$build/bench/http_bench_server" "${server_args[@]}" >"$work/no-input.out" &
noinput_pid=$!
e2e_on_exit "kill $noinput_pid; wait $noinput_pid"
noinput_listens() { grep -q '^port ' "$work/no-input.out"; }
wait_for "the input-less server to listen" 100 noinput_listens
noinput_port="$(awk '/^port / {print $2}' "$work/no-input.out")"

# The program itself; its log stays closed (no /debug).
start_program() {
    e2e_start_program "$exe" /noqr
    wait_for "the program to answer" 100 answers "$E2E_PORT" /pos.api
}
stop_program() {
    kill "$E2E_PID"
    program_ended() { ! kill -0 "$E2E_PID" 2>/dev/null; }
    wait_for "the program to end" 100 program_ended
    wait "$E2E_PID" 2>/dev/null || true
}
start_program

say() { echo "$*" | tee -a "$results"; }
say "Velquor $(git -C "$root" describe --always --dirty 2>/dev/null || echo '?'); $(nproc) cores;" \
    "$rounds rounds of ${seconds}s; Xvfb $DISPLAY"
say "  velquor  = $exe /noqr on port $E2E_PORT (pid $E2E_PID): real dispatcher, XTest input on" \
    "Xvfb, log closed"
say "  no-input = bench/http_bench_server on port $noinput_port: same server and dispatcher," \
    "input going nowhere${io_threads:+ ($io_threads I/O threads)}"
say "  nginx    = nginx on port $nginx_port: 2 workers, return 200, keepalive_timeout 0"

status=0
echo
say "== 1. GET /move.api?x=3&y=-2, one request per connection"
say "   goals for velquor: rate >= 1.0x nginx and p99 <= nginx's, at 16 and at 1 client"
"$load" --target "velquor=$E2E_PORT" --target "no-input=$noinput_port" \
    --target "nginx=$nginx_port" --clients 16,1 --rounds "$rounds" --seconds "$seconds" |
    tee -a "$results" || status=1

echo
say "== 2. the phone (1 client from 127.0.0.1, full cycle) with $idle idle connections from" \
    "127.0.0.2 held open"
say "   goal for velquor: p99 < 50 ms, full cycle and from each move's scheduled start" \
    "(60 moves/s; nginx shown for reference)"
"$load" --target "velquor=$E2E_PORT" --target "nginx=$nginx_port" --reference "" \
    --clients 1 --rounds 1 --seconds "$idle_seconds" --warmup 0 --pace 60 \
    --idle "$idle" --idle-from 127.0.0.2 --goal-p99-ms 50 | tee -a "$results" || status=1

# A fresh program for the memory figures, so that they start from its idle state.
stop_program
start_program
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$E2E_PID/status" 2>/dev/null; }
hwm_kb() { awk '/^VmHWM/ {print $2}' "/proc/$E2E_PID/status" 2>/dev/null; }
open_connections() {
    ss -Htn state established "( sport = :$E2E_PORT )" 2>/dev/null | wc -l
}
# Until no connection is left and the resident size has stopped moving (three readings 0.2 s
# apart within 64 kB), at most 10 s; prints the last reading.
settled_rss() {
    local last=-1 same=0 now
    for _ in $(seq 50); do
        kill -0 "$E2E_PID" 2>/dev/null || { echo "ended"; return; }
        now="$(rss_kb)"
        if [ "$(open_connections)" -eq 0 ] && [ "$last" -ge 0 ] &&
            [ $((now > last ? now - last : last - now)) -le 64 ]; then
            same=$((same + 1))
            [ "$same" -ge 2 ] && break
        else
            same=0
        fi
        last="$now"
        sleep 0.2
    done
    echo "$now"
}
rss_line() {  # LABEL KB [checked against idle]
    if [ "$2" = ended ]; then
        say "   $(printf '%-52s' "$1") the program ENDED (goal: within 5 MB of idle: MISSED)"
        status=1
        return
    fi
    local delta=$(($2 - idle_rss))
    if [ "${3:-}" = goal ]; then
        local verdict=met
        [ "$delta" -le "$rss_goal_kb" ] || verdict=MISSED
        say "   $(printf '%-52s %8d kB  (%+d kB)' "$1" "$2" "$delta")   goal within 5 MB of" \
            "idle: $verdict"
    else
        say "   $(printf '%-52s %8d kB  (%+d kB)' "$1" "$2" "$delta")"
    fi
}

echo
say "== 3. the program's VmRSS (fresh instance, pid $E2E_PID)"
idle_rss="$(settled_rss)"
say "   $(printf '%-52s %8d kB' 'idle after start' "$idle_rss")"
"$load" --target "velquor=$E2E_PORT" --malformed "$malformed" --clients 16 |
    sed 's/^/   /' | tee -a "$results" || status=1
rss_line "after $malformed malformed requests" "$(settled_rss)" goal
for query in "v=1&width=2147483647&height=2147483647" "v=1&width=32767&height=32767" "v=0"; do
    if kill -0 "$E2E_PID" 2>/dev/null; then
        answer="$("$load" --target "velquor=$E2E_PORT" --get "/qr.api?$query" --timeout 30 || true)"
    else
        answer="-"
    fi
    if [ "$query" = v=0 ]; then
        rss_line "after /qr.api?$query ($answer)" "$(settled_rss)" goal
    else
        rss_line "after /qr.api?$query ($answer)" "$(settled_rss)"
    fi
done
kill -0 "$E2E_PID" 2>/dev/null && say "   $(printf '%-52s %8d kB' 'peak (VmHWM)' "$(hwm_kb)")"

echo
# Typing: three phones sending /text.api at once, each a text of eight characters the layout
# lacks, 24 in all, more than the keymap's free keycodes (19 on Xvfb), so that nearly every
# call needs a keycode bound. Pairing is on (typing needs it), in the work folder's settings.
stop_program
keymap_counter() {  # starts the counter of keyboard-map notices
    "$build/bench/keymap_changes" >"$work/keymap.out" &
    counter_pid=$!
    e2e_on_exit "kill $counter_pid"
    counter_ready() { grep -q ready "$work/keymap.out"; }
    wait_for "the keymap counter" 100 counter_ready
}
# Not in a command substitution: a subshell cannot wait for the counter to print.
stop_keymap_counter() {
    kill "$counter_pid"
    wait "$counter_pid" || true
    keymap_notices="$(awk '/^keymap notices/ {print $3}' "$work/keymap.out")"
}
typing_flood() {  # SECONDS: prints the answers' status codes and how often each came
    local pids=() text i=0
    for text in "%CE%B1%CE%B2%CE%B5%CE%B6%CE%B7%CE%B8%CE%B9%CE%BA" \
        "%D0%B0%D0%B1%D0%B2%D0%B3%D0%B4%D0%B5%D0%B6%D0%B7" \
        "%E2%84%A2%E6%9C%AC%E8%AA%9E%E4%B8%AD%E6%96%87%E5%AD%97%C2%A4%C2%A7"; do
        # curl's --max-time bounds each request of the range, not the range.
        timeout "$1" stdbuf -oL curl -s -o /dev/null --max-time 30 -w '%{http_code}\n' \
            -H "X-Velquor-Key: $typing_key" \
            "http://127.0.0.1:$E2E_PORT/text.api?s=$text&n=[1-1000000]" >"$work/typing.$i" &
        pids+=($!)
        i=$((i + 1))
    done
    wait "${pids[@]}" || true
    cat "$work"/typing.* | sort | uniq -c | awk '{printf "%s%s x%s", sep, $2, $1; sep=", "}'
}
e2e_start_program "$exe" /noqr /pair
keyed() { grep -q '#k=' "$E2E_WORK/program.out"; }
wait_for "the URL with the pairing key" 100 keyed
typing_key="$(grep -o '#k=[A-Za-z0-9_-]*' "$E2E_WORK/program.out" | head -n 1 | cut -c4-)"
typing_seconds="${VELQUOR_BENCH_TYPING_SECONDS:-10}"
say "== 4. typing: 3 clients send /text.api (8 characters the layout lacks each, 24 in all;"
say "   Xvfb has 19 free keycodes), fresh instance with pairing on (pid $E2E_PID)"
say "   goals: VmRSS within 5 MB of idle a few seconds after a ${typing_seconds} s flood;" \
    "SIGTERM to exit <= 2 s after a 3 s burst"
idle_rss="$(settled_rss)"
say "   $(printf '%-52s %8d kB' 'idle after start' "$idle_rss")"
keymap_counter
answers_seen="$(typing_flood "$typing_seconds")"
stop_keymap_counter
say "   ${typing_seconds} s flood answered: $answers_seen;" \
    "keyboard-map notices to another X client: $keymap_notices"
rss_line "right after the flood" "$(rss_kb)"
rss_line "after the flood, settled" "$(settled_rss)"
sleep 5
rss_line "5 s later" "$(rss_kb)" goal

keymap_counter
answers_seen="$(typing_flood 3)"
kill -0 "$E2E_PID" 2>/dev/null || { say "   the program ENDED during the burst"; status=1; }
sent="$(date +%s%N)"
kill -TERM "$E2E_PID"
while kill -0 "$E2E_PID" 2>/dev/null && [ $(($(date +%s%N) - sent)) -lt 30000000000 ]; do
    sleep 0.01
done
stop_ms=$((($(date +%s%N) - sent) / 1000000))
if kill -0 "$E2E_PID" 2>/dev/null; then
    say "   SIGTERM after a 3 s burst: still running after 30 s   goal <= 2 s: MISSED"
    status=1
else
    wait "$E2E_PID" 2>/dev/null && code=0 || code=$?
    verdict=met
    [ "$stop_ms" -le 2000 ] || { verdict=MISSED; status=1; }
    stop_keymap_counter
    say "   3 s burst answered: $answers_seen;" \
        "keyboard-map notices to another X client: $keymap_notices"
    say "   SIGTERM after the 3 s burst: ended in $stop_ms ms (exit code $code)   goal <= 2 s:" \
        "$verdict"
fi

echo
echo "== goals"
grep -i 'goal' "$results" | grep -v '^ *goal' | grep -v '^== ' | sed 's/^ */   /'
exit "$status"
