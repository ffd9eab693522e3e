#!/bin/sh
# Makes, starts and stops the suite's PostgreSQL server on this Linux machine, for the Linux
# suite and for the Windows suite under Wine (which starts Linux programs but neither waits for
# them nor sees their output: so each step leaves its output in FOLDER/STEP.log and its exit
# status in FOLDER/STEP.status, written last).
#   database_server.sh SERVER_BIN FOLDER PORT init|start|stop-fast|stop-immediate
# The server refuses to run as root: as root, its programs run as nobody.
bin=$1 folder=$2 port=$3 step=$4
log=$folder/$step.log
rm -f "$folder/$step.status"

as_server() {
    if [ "$(id -u)" = 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
    else
        "$@"
    fi
}

run_step() {
    case $step in
    init)
        # The owner's password, a certificate for localhost that a client can verify, and
        # another for localhost that is not the server's.
        printf '%s' "$PGPASSWORD" >"$folder/password" &&
            openssl req -x509 -newkey rsa:2048 -nodes -keyout "$folder/server.key" \
                -out "$folder/server.crt" -days 2 -subj /CN=localhost \
                -addext subjectAltName=DNS:localhost &&
            openssl req -x509 -newkey rsa:2048 -nodes -keyout "$folder/stranger.key" \
                -out "$folder/stranger.crt" -days 2 -subj /CN=localhost \
                -addext subjectAltName=DNS:localhost &&
            chmod 600 "$folder/server.key" &&
            { [ "$(id -u)" != 0 ] || chown nobody:nogroup "$folder" "$folder/password" \
                "$folder/server.key" "$folder/server.crt"; } &&
            as_server "$bin/initdb" -D "$folder/data" -U owner --auth=scram-sha-256 \
                --pwfile="$folder/password" -E UTF8 --locale=C --no-sync
        ;;
    start)
        # Sockets in the folder, TCP on the loopback only.
        as_server "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w \
            -o "-p $port -k $folder -c listen_addresses=127.0.0.1 -c fsync=off -c ssl=on \
-c ssl_cert_file=$folder/server.crt -c ssl_key_file=$folder/server.key" start
        ;;
    stop-fast | stop-immediate)
        as_server "$bin/pg_ctl" -D "$folder/data" -m "${step#stop-}" -w stop
        ;;
    *)
        echo "unknown step: $step"
        false
        ;;
    esac
}

run_step >"$log" 2>&1 </dev/null
echo $? >"$folder/$step.status.new"
mv "$folder/$step.status.new" "$folder/$step.status"
