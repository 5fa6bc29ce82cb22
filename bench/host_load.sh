#!/usr/bin/env bash
# Load benchmark of tormello-host against nginx serving the same bytes as
# static files, both on free loopback ports, measured in the same run by wrk.
# Prints requests per second, p50/p99 latency and the host/nginx ratio for the
# configuration, the last report and a street query; then p99 at a held rate
# of about 1000 requests per second; then the size and time of the whole
# road network with geometry, plain and compressed.
#
#   bench/host_load.sh [SECONDS_PER_RUN]      (BUILD=build by default)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/host-url.sh"
BUILD="${BUILD:-build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
HOST_BIN="$BUILD/bin/tormello-host"
SECS="${1:-5}"
THREADS="${THREADS:-4}"
CONNS="${CONNS:-64}"
TABLE="1tormelloRoadNetworkLocalTable00000000001"
KEY="tormello-local-key"

for tool in wrk nginx curl; do
    command -v "$tool" >/dev/null || { echo "host_load: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[[ -x "$HOST_BIN" ]] || { echo "host_load: $HOST_BIN is missing; make build first" >&2; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tormello-host-load.XXXXXX")"
chmod 755 "$WORK"
HOST_PID=""
NGINX_PID=""
cleanup() {
    [[ -n "$HOST_PID" ]] && kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null || true
    [[ -n "$NGINX_PID" ]] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# The host picks its own free port and says which.
"$HOST_BIN" --port 0 --data "$BUILD/host-data" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
HOST_URL="$(host_url "$WORK/host.log" "$HOST_PID")"
[[ -n "$HOST_URL" ]] || { cat "$WORK/host.log" >&2; exit 1; }

enc() { local s="$1" out="" c i; for ((i = 0; i < ${#s}; i++)); do c="${s:i:1}"
    case "$c" in [a-zA-Z0-9.~_-]) out+="$c" ;; *) out+="$(printf '%%%02X' "'$c")" ;; esac; done; echo "$out"; }
STREET_SQL="SELECT location FROM $TABLE WHERE street = 'Roma' AND street_type = 'Via' AND trunk_code = '289'"
MAP_SQL="SELECT trunk_code, street, notes, frequency, street_type, zone_code, location FROM $TABLE"
declare -A PATHS=(
    [config]="app-services/config_112.xml"
    [lastreport]="proxy/lastreport.php"
    [street]="fusiontables/v1/query?sql=$(enc "$STREET_SQL")&key=$KEY"
)

# nginx serves the very bytes the host answered, as files.
mkdir -p "$WORK/www"
for name in config lastreport street; do
    curl -sf "${HOST_URL}${PATHS[$name]}" -o "$WORK/www/$name" || { echo "host_load: ${PATHS[$name]} failed" >&2; exit 1; }
done
NGINX_PORT=""
for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then NGINX_PORT=$p; break; fi
done
cat >"$WORK/nginx.conf" <<CONF
worker_processes auto;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_requests 100000;
    types { text/xml config lastreport; application/json street; }
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $WORK/www;
        location / { default_type application/octet-stream; }
    }
}
CONF
nginx -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/nginx-error.log" -g 'daemon off;' &
NGINX_PID=$!
for _ in $(seq 1 50); do curl -sf "http://127.0.0.1:$NGINX_PORT/config" -o /dev/null && break; sleep 0.1; done

# wrk's latency table prints 50% and 99% with units; normalise to ms.
to_ms() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /s$/) n *= 1000; printf "%.2f", n }'; }
run_wrk() { # url [extra args...] -> "rps p50 p99 errors"
    local url="$1"; shift
    local out; out="$(wrk -t"$THREADS" -c"$CONNS" -d"${SECS}s" --latency "$@" "$url")"
    local rps p50 p99 errs non2xx
    rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
    p50="$(to_ms "$(awk '$1 == "50%" {print $2}' <<<"$out")")"
    p99="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")"
    errs="$(awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out")"
    non2xx="$(awk '/Non-2xx/ {print $5}' <<<"$out")"
    echo "$rps $p50 $p99 $(( ${errs:-0} + ${non2xx:-0} ))"
}

echo "tormello-host $HOST_URL vs nginx http://127.0.0.1:$NGINX_PORT/ ; wrk $THREADS threads, $CONNS connections, ${SECS}s per run"
printf '%-11s %-6s %12s %9s %9s %7s\n' route server "req/s" "p50 ms" "p99 ms" errors
for name in config lastreport street; do
    read -r hr h50 h99 herr < <(run_wrk "${HOST_URL}${PATHS[$name]}")
    read -r nr n50 n99 nerr < <(run_wrk "http://127.0.0.1:$NGINX_PORT/$name")
    printf '%-11s %-6s %12s %9s %9s %7s\n' "$name" host "$hr" "$h50" "$h99" "$herr"
    printf '%-11s %-6s %12s %9s %9s %7s\n' "" nginx "$nr" "$n50" "$n99" "$nerr"
    awk -v a="$hr" -v b="$nr" -v n="$name" 'BEGIN { printf "%-11s ratio host/nginx %.2fx (goal at least 0.30x)\n", n, a / b }'
done

# About 1000 requests per second: 12 connections, each waiting 10 ms
# before its next request (wrk's timer makes that a little over 10 ms).
cat >"$WORK/rate.lua" <<'LUA'
function delay() return 10 end
LUA
echo
echo "held rate (12 connections x one request per 10 ms), ${SECS}s per route:"
printf '%-11s %12s %9s %9s %7s\n' route "req/s" "p50 ms" "p99 ms" errors
for name in config lastreport street; do
    out="$(wrk -t2 -c12 -d"${SECS}s" --latency -s "$WORK/rate.lua" "${HOST_URL}${PATHS[$name]}")"
    rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
    p50="$(to_ms "$(awk '$1 == "50%" {print $2}' <<<"$out")")"
    p99="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")"
    errs="$(awk '/Socket errors/ {gsub(",", ""); n += $4 + $6 + $8 + $10} /Non-2xx/ {n += $5} END {print n + 0}' <<<"$out")"
    printf '%-11s %12s %9s %9s %7s  (goal p99 at most 10 ms, no errors)\n' "$name" "$rps" "$p50" "$p99" "$errs"
done

echo
MAP_URL="${HOST_URL}fusiontables/v1/query?sql=$(enc "$MAP_SQL")&key=$KEY"
read -r psize ptime < <(curl -sf -o /dev/null -w '%{size_download} %{time_total}\n' "$MAP_URL")
read -r gsize gtime < <(curl -sf -o /dev/null -H 'Accept-Encoding: gzip' -w '%{size_download} %{time_total}\n' "$MAP_URL")
awk -v p="$psize" -v pt="$ptime" -v g="$gsize" -v gt="$gtime" 'BEGIN {
    printf "whole road network with geometry: plain %d bytes in %.3f s; gzip %d bytes in %.3f s (%.1fx smaller)\n", p, pt, g, gt, p / g }'
