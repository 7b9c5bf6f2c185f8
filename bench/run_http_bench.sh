#!/usr/bin/env bash
# Load benchmark of "/move.api", one request per connection, at 1 and 16 concurrent clients:
# the program's server (real dispatcher and input API, input going nowhere, log closed) against
# nginx ("return 200;", 2 workers, no keep-alive, no access log), in alternating rounds.
#
#   bench/run_http_bench.sh [BUILD_DIR] [ROUNDS] [SECONDS]
#
# BUILD_DIR is configured with the release preset plus the benchmarks (default
# build/release-bench; the release preset itself builds only what users run). With the defaults
# (5 rounds of 3 s per target and client count) the run takes about 70 s.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build/release-bench}"
rounds="${2:-5}"
seconds="${3:-3}"
io_threads="${VELQUOR_BENCH_IO_THREADS:-}"

command -v nginx >/dev/null || PATH="$PATH:/usr/sbin"
command -v nginx >/dev/null || { echo "nginx is missing (Debian package nginx-light)" >&2; exit 1; }

cmake --preset release -B "$build" -DVELQUOR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target http_bench_server http_load -j2

work="$(mktemp -d /tmp/velquor-bench.XXXXXX)"
server_pid=""
nginx_pid=""
cleanup() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The program's server, on a port the system picks.
server_args=()
[[ -n "$io_threads" ]] && server_args+=(--io-threads "$io_threads")
coproc SERVER { exec "$build/bench/http_bench_server" "${server_args[@]}"; }
server_pid=$SERVER_PID
read -r -t 10 word velquor_port <&"${SERVER[0]}" || { echo "server did not start" >&2; exit 1; }
[[ "$word" == port ]] || { echo "server said: $word $velquor_port" >&2; exit 1; }

# nginx as measured in the project's facts: two workers, no keep-alive, an empty 200.
nginx_port="$(free_port)"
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
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null; then break; fi
    sleep 0.1
done

echo "velquor on port $velquor_port${io_threads:+ ($io_threads I/O threads)}, nginx on port $nginx_port;" \
     "$rounds rounds of ${seconds}s; $(nproc) cores"
"$build/bench/http_load" --target "velquor=$velquor_port" --target "nginx=$nginx_port" \
    --clients 1,16 --rounds "$rounds" --seconds "$seconds"
