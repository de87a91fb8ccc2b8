# Sourced by scripts/test and scripts/cluster: a private PostgreSQL cluster in a temporary
# folder, reachable only over a Unix socket in that folder, gone again at exit.
#
#   throwaway_postgres_start   sets THROWAWAY_PG_DIR and THROWAWAY_PG_URL (maintenance database
#                              "postgres", role "velmora"); returns 1 with a message on stderr
#                              when the PostgreSQL server binaries are not installed
#   throwaway_postgres_stop    stops it and removes the folder (safe to call twice)

throwaway_postgres_bin() {
    if [[ -n "${VELMORA_PG_BIN:-}" && -x "$VELMORA_PG_BIN/initdb" ]]; then
        echo "$VELMORA_PG_BIN"
        return 0
    fi
    local dir
    for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        if [[ -x "$dir/initdb" && -x "$dir/pg_ctl" ]]; then
            echo "$dir"
            return 0
        fi
    done
    return 1
}

throwaway_postgres_start() {
    local bin
    if ! bin="$(throwaway_postgres_bin)"; then
        echo "PostgreSQL server binaries not found (Debian package postgresql): PostgreSQL tests skipped" >&2
        return 1
    fi
    THROWAWAY_PG_BIN="$bin"
    THROWAWAY_PG_DIR="$(mktemp -d "${TMPDIR:-/tmp}/velmora-pg.XXXXXX")"
    # PostgreSQL refuses to run as root: the cluster belongs to an unprivileged account then.
    THROWAWAY_PG_RUN=()
    if [[ $(id -u) -eq 0 ]]; then
        chown nobody: "$THROWAWAY_PG_DIR"
        THROWAWAY_PG_RUN=(runuser -u nobody --)
    fi
    # The server's own folder must not be readable by others; the socket folder (its parent)
    # stays reachable for the tests.
    chmod 755 "$THROWAWAY_PG_DIR"
    if ! "${THROWAWAY_PG_RUN[@]}" "$bin/initdb" -D "$THROWAWAY_PG_DIR/data" -U velmora -A trust -E UTF8 \
            --locale=C.UTF-8 --no-sync >"$THROWAWAY_PG_DIR/initdb.log" 2>&1; then
        cat "$THROWAWAY_PG_DIR/initdb.log" >&2
        throwaway_postgres_stop
        return 1
    fi
    # No TCP at all; fsync off because the cluster lives for one run only.
    if ! "${THROWAWAY_PG_RUN[@]}" "$bin/pg_ctl" -D "$THROWAWAY_PG_DIR/data" -l "$THROWAWAY_PG_DIR/server.log" -w \
            -o "-c listen_addresses='' -c unix_socket_directories='$THROWAWAY_PG_DIR' -c fsync=off -c max_connections=200" \
            start >/dev/null; then
        cat "$THROWAWAY_PG_DIR/server.log" >&2
        throwaway_postgres_stop
        return 1
    fi
    THROWAWAY_PG_URL="postgresql:///postgres?host=$THROWAWAY_PG_DIR&user=velmora"
    export THROWAWAY_PG_DIR THROWAWAY_PG_URL
}

throwaway_postgres_stop() {
    if [[ -n "${THROWAWAY_PG_DIR:-}" && -d "$THROWAWAY_PG_DIR" ]]; then
        if [[ -f "$THROWAWAY_PG_DIR/data/postmaster.pid" ]]; then
            "${THROWAWAY_PG_RUN[@]}" "$THROWAWAY_PG_BIN/pg_ctl" -D "$THROWAWAY_PG_DIR/data" -m immediate -w stop \
                >/dev/null 2>&1 || true
        fi
        rm -rf "$THROWAWAY_PG_DIR"
    fi
    THROWAWAY_PG_DIR=""
}
