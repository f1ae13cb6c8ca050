#!/usr/bin/env bash
# The run script's telephone provider on a loopback address: Debian's kamailio as its registrar
# and proxy on port 5060, and torvex-phone-line as the far end of every call on port 5070, which
# answers any number with beeps and then plays back what it hears. Each runs in a session of its
# own, so that the program's end does not end them.
#   scripts/phone-provider.sh start FOLDER ADDRESS PHONE_LINE   prints the program's
#                        configuration line for it (and only that when the provider runs already)
#   scripts/phone-provider.sh stop FOLDER
# FOLDER keeps the provider's secret (made on the first start), its configuration, logs and pids.
# The local service gives each account its account there with
#   --telephone ADDRESS:5060 --telephone-secret FOLDER/secret
set -euo pipefail

command=${1:-}
folder=${2:-}
if [[ -z $folder || ! $command =~ ^(start|stop)$ ]]; then
    echo "usage: scripts/phone-provider.sh start FOLDER ADDRESS PHONE_LINE | stop FOLDER" >&2
    exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The pid of the pid file's program when it still runs as that program.
running() {
    local pid_file=$folder/$1.pid pid
    [[ -f $pid_file ]] && pid=$(<"$pid_file") &&
        [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$2"* ]] && echo "$pid"
}

stop_one() {
    local pid
    if pid=$(running "$1" "$2"); then
        kill "$pid"
        while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    fi
    rm -f "$folder/$1.pid"
}

if [[ $command == stop ]]; then
    stop_one kamailio kamailio
    stop_one line torvex-phone-li
    exit 0
fi

address=${3:-}
line_program=${4:-}
if [[ ! $address =~ ^127\.[0-9]+\.[0-9]+\.[0-9]+$ || ! -x $line_program ]]; then
    echo "usage: scripts/phone-provider.sh start FOLDER ADDRESS PHONE_LINE" >&2
    exit 2
fi
kamailio=$(command -v kamailio || echo /usr/sbin/kamailio)
modules=
for folder_found in /usr/lib/*/kamailio/modules; do
    if [[ -d $folder_found ]]; then
        modules=$folder_found
        break
    fi
done
if [[ ! -x $kamailio || -z $modules ]]; then
    echo "kamailio is not installed (Debian package kamailio)" >&2
    exit 1
fi

config_line="sip_provider = local, $address, 5060, $address"
if running kamailio kamailio >/dev/null && running line torvex-phone-li >/dev/null; then
    echo "$config_line"
    exit 0
fi
"$0" stop "$folder"
umask 077
mkdir -p "$folder"
if [[ ! -s $folder/secret ]]; then
    tr -dc 'a-zA-Z0-9' </dev/urandom | head -c 32 >"$folder/secret" || true
fi
secret=$(<"$folder/secret")
sed -e "s|@ADDRESS@|$address|g" -e "s|@PORT@|5060|g" -e "s|@MODULES@|$modules|g" \
    -e "s|@SECRET@|$secret|g" -e "s|@FAREND@|$address:5070|g" \
    "$here/phone-provider/kamailio.cfg" >"$folder/kamailio.cfg"

# Each started in a subshell that ends at once, so that neither is a child of the caller.
(
    setsid "$line_program" "$address" 5070 </dev/null >"$folder/line.log" 2>&1 &
    echo $! >"$folder/line.pid"
)
(
    setsid "$kamailio" -f "$folder/kamailio.cfg" -DD -E -Y "$folder" -m 32 -M 8 \
        </dev/null >"$folder/kamailio.log" 2>&1 &
    echo $! >"$folder/kamailio.pid"
)
# Both listening: their sockets show in the kernel's table of UDP sockets.
listening() {
    local a b c d hex
    IFS=. read -r a b c d <<<"$address"
    hex=$(printf '%02X%02X%02X%02X:%04X' "$d" "$c" "$b" "$a" "$1")
    grep -q " $hex " /proc/net/udp
}
for _ in $(seq 100); do
    listening 5060 && listening 5070 && break
    sleep 0.1
done
if ! listening 5060 || ! listening 5070; then
    echo "The telephone provider did not start; see $folder/kamailio.log and $folder/line.log" >&2
    "$0" stop "$folder"
    exit 1
fi
echo "$config_line"
