#!/usr/bin/env bash
# Two tormello-host replicas and nginx as the caching edge in front of them,
# all on loopback (host/nginx/tormello-edge.conf).
#
#   scripts/edge.sh                 in the foreground until Ctrl-C (make edge)
#   scripts/edge.sh start DIR       in the background; DIR/edge.env says
#                                   EDGE_URL, HOST_URLS, HOST_PIDS, NGINX_PID
#   scripts/edge.sh stop DIR        stops what `start DIR` started
#   scripts/edge.sh restart-host DIR N   starts host N (1 or 2) again on its port
#
# EDGE_PORT (8080; 0: any free port), HOST_PORTS ("8112 8113"; "0 0": any),
# HOST_ARGS (more options for both hosts, e.g. "--storm 2"), BUILD (build),
# EDGE_HOP_RATE (400: requests a second the edge lets through to the hosts)
# and EDGE_HOP_BURST (10000: how many more may wait for their turn),
# EDGE_CACHE (the edge's cache folder, DIR/cache by default: one kept across
# starts makes a restarted edge warm at once), EDGE_WARM (1; 0: take
# traffic with whatever the cache holds).
#
# A new edge is warmed before it takes traffic: tormello-edge-warm asks it
# once for every reply the app can ask for, so a storm's first minute finds
# them kept instead of queueing thousands of first asks at the hosts' rate.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/host-url.sh"
BUILD="${BUILD:-build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
HOST_BIN="$BUILD/bin/tormello-host"
WARM_BIN="$BUILD/bin/tormello-edge-warm"
CONF="$ROOT/host/nginx/tormello-edge.conf"

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port_of() { sed -n 's/.*:\([0-9]*\)\/$/\1/p' <<<"$1"; }

start_host() {  # DIR N PORT
    local dir="$1" n="$2" port="$3"
    # shellcheck disable=SC2086
    "$HOST_BIN" --port "$port" --data "$BUILD/host-data" --behind-proxy 127.0.0.1 ${HOST_ARGS:-} \
        >"$dir/host$n.log" 2>&1 &
    local pid=$!
    local url
    url="$(host_url "$dir/host$n.log" "$pid")"
    [[ -n "$url" ]] || { cat "$dir/host$n.log" >&2; return 1; }
    echo "$pid $url"
}

start() {
    local dir="$1"
    command -v nginx >/dev/null || { echo "edge: nginx is missing (scripts/install-deps.sh)" >&2; exit 1; }
    [[ -x "$HOST_BIN" ]] || { echo "edge: $HOST_BIN is missing; make build first" >&2; exit 1; }
    if [[ "${EDGE_WARM:-1}" != 0 && ! -x "$WARM_BIN" ]]; then
        echo "edge: $WARM_BIN is missing; make build first" >&2
        exit 1
    fi
    # nginx makes its cache folder itself, owned by its workers' user; the
    # folder above must let them through.
    mkdir -p "$dir/tmp"
    chmod 755 "$dir"
    read -r -a ports <<<"${HOST_PORTS:-8112 8113}"
    local pids=() urls=() i=1
    for p in "${ports[@]}"; do
        read -r pid url < <(start_host "$dir" "$i" "$p") || { stop "$dir"; exit 1; }
        pids+=("$pid")
        urls+=("$url")
        i=$((i + 1))
    done
    local edge_port="${EDGE_PORT:-8080}"
    [[ "$edge_port" == 0 ]] && edge_port="$(free_port)"
    local p1 p2
    p1="$(port_of "${urls[0]}")"
    p2="$(port_of "${urls[1]}")"
    sed -e "s/127\.0\.0\.1:8080/127.0.0.1:$edge_port/" -e "s/127\.0\.0\.1:8112/127.0.0.1:$p1/" \
        -e "s/127\.0\.0\.1:8113/127.0.0.1:$p2/" \
        -e "s|unix:/tmp/tormello-edge-hop.sock|unix:$dir/hop.sock|" \
        -e "s/rate=400r\/s;/rate=${EDGE_HOP_RATE:-400}r\/s;/" \
        -e "s/burst=10000;/burst=${EDGE_HOP_BURST:-10000};/" \
        -e "s|proxy_cache_path cache |proxy_cache_path ${EDGE_CACHE:-cache} |" "$CONF" >"$dir/edge.conf"
    {
        echo "EDGE_URL=http://127.0.0.1:$edge_port/"
        echo "HOST_URLS=\"${urls[*]}\""
        echo "HOST_PIDS=\"${pids[*]}\""
    } >"$dir/edge.env"
    nginx -p "$dir" -c "$dir/edge.conf" -g 'daemon off;' 2>"$dir/nginx.log" &
    local npid=$!
    echo "NGINX_PID=$npid" >>"$dir/edge.env"
    # Up when it answers (within 10 s).
    local up=0
    for _ in $(seq 1 100); do
        if curl -s -o /dev/null "http://127.0.0.1:$edge_port/app-services/config_112.xml"; then
            up=1
            break
        fi
        kill -0 "$npid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ $up == 0 ]]; then
        cat "$dir/nginx.log" >&2
        stop "$dir"
        exit 1
    fi
    [[ "${EDGE_WARM:-1}" == 0 ]] && return 0
    if ! "$WARM_BIN" "http://127.0.0.1:$edge_port/" >"$dir/warm.log" 2>&1; then
        cat "$dir/warm.log" >&2
        stop "$dir"
        exit 1
    fi
    cat "$dir/warm.log"
}

stop() {
    local dir="$1"
    [[ -f "$dir/edge.env" ]] || return 0
    # shellcheck disable=SC1091
    source "$dir/edge.env"
    for pid in ${NGINX_PID:-} ${HOST_PIDS:-}; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in ${NGINX_PID:-} ${HOST_PIDS:-}; do
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    done
}

restart_host() {
    local dir="$1" n="$2"
    # shellcheck disable=SC1091
    source "$dir/edge.env"
    read -r -a urls <<<"$HOST_URLS"
    read -r -a pids <<<"$HOST_PIDS"
    local port
    port="$(port_of "${urls[$((n - 1))]}")"
    read -r pid url < <(start_host "$dir" "$n" "$port")
    pids[$((n - 1))]="$pid"
    sed -i "s/^HOST_PIDS=.*/HOST_PIDS=\"${pids[*]}\"/" "$dir/edge.env"
    echo "$pid"
}

case "${1:-}" in
    start) start "$2" ;;
    stop) stop "$2" ;;
    restart-host) restart_host "$2" "$3" ;;
    "")
        DIR="$(mktemp -d "${TMPDIR:-/tmp}/tormello-edge.XXXXXX")"
        trap 'stop "$DIR"; rm -rf "$DIR"' EXIT INT TERM
        echo "edge: starting two hosts and the edge, then warming the edge (about a minute)"
        start "$DIR"
        # shellcheck disable=SC1091
        source "$DIR/edge.env"
        echo "edge listening on $EDGE_URL (hosts: $HOST_URLS); Ctrl-C stops all three"
        wait "$NGINX_PID"
        ;;
    *) echo "usage: $0 [start DIR | stop DIR | restart-host DIR N]" >&2; exit 2 ;;
esac
