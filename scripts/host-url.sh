# Sourced by the scripts that start tormello-host with --port 0.
# host_url LOG PID: prints the address the host says it serves on, once it
# says so (within 10 s), or nothing when the host stopped or stayed silent.
host_url() {
    local log="$1" pid="$2" url=""
    for _ in $(seq 1 100); do
        url="$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$log" | head -n 1)"
        [[ -n "$url" ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "$url"
}
