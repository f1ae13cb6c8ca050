#!/usr/bin/env bash
# Installs what is missing, builds the program, starts the local service and its telephone
# provider (unless they are running) and runs the program against them.
#   scripts/run.sh      the first copy, at 127.77.0.11
#   scripts/run.sh 2    a second copy beside it, with a home of its own, at 127.77.0.12
#   scripts/run.sh 3    a third one, at 127.77.0.13 (up to 9 copies)
#   scripts/run.sh stop stops the local service and the provider this script started
# The program reads the script's configuration for the service, followed by the lines of the
# user's own configuration file (TORVEX_CONFIG, else torvex.conf in the home), which win.
set -euo pipefail

copy=${1:-1}
if [[ ! $copy =~ ^([1-9]|stop)$ ]]; then
    echo "usage: scripts/run.sh [2..9|stop]" >&2
    exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
base_home=${TORVEX_HOME:-$HOME/.config/torvex}
service_data=$base_home/service
service_pid=$service_data/service.pid
# The telephone provider (scripts/phone-provider.sh): its registrar and its far end.
phone_data=$service_data/phone
phone_host=127.77.0.20

if [[ $copy == stop ]]; then
    # Only the service this script started, named by its pid file and still that program.
    if [[ -f $service_pid ]] && pid=$(<"$service_pid") &&
        [[ $(cat "/proc/$pid/comm" 2>/dev/null) == torvex-service ]]; then
        kill "$pid"
        while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
        echo "The local service has stopped."
    else
        echo "No local service of this script is running."
    fi
    rm -f "$service_pid"
    scripts/phone-provider.sh stop "$phone_data"
    echo "The telephone provider has stopped."
    exit 0
fi
scripts/install-deps.sh
cmake --preset default >/dev/null
# Only what this script starts; scripts/test.sh builds the tests.
cmake --build --preset default --target torvex torvex_service torvex_phone_line
build=$root/build/default

service_host=127.77.0.1
service_url=http://$service_host:18080

service_answers() {
    # Any answer will do (the root path is not found): the service is listening.
    curl -s -o /dev/null --max-time 2 "$service_url/"
}

mkdir -p "$service_data"
chmod 700 "$service_data"
# The balance's https side, with a certificate authority of the run's own that the program trusts.
tls=$service_data/tls
if [[ ! -s $tls/server.pem ]]; then
    (
        umask 077
        mkdir -p "$tls"
        openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=torvex local service" \
            -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
        openssl req -newkey rsa:2048 -nodes -subj "/CN=$service_host" -keyout "$tls/server.key" \
            -out "$tls/server.csr" 2>/dev/null
        openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
            -CAcreateserial -days 3650 -extfile <(echo "subjectAltName=IP:$service_host") \
            -out "$tls/server.pem" 2>/dev/null
    )
fi
# The provider first: it makes the secret the service makes each account's password with. The
# program runs without telephone calls when it does not start.
telephone=()
if provider_line=$(scripts/phone-provider.sh start "$phone_data" "$phone_host" \
    "$build/torvex-phone-line"); then
    telephone=(--telephone "$phone_host:5060" --telephone-secret "$phone_data/secret")
else
    echo "No telephone provider: the program runs without telephone calls." >&2
    provider_line=
fi
if service_answers; then
    # A service started by an earlier version of this script has no provider to give accounts.
    if [[ -f $service_pid ]] && ! tr '\0' ' ' <"/proc/$(<"$service_pid")/cmdline" 2>/dev/null |
        grep -q -- --telephone; then
        echo "The running local service gives no telephone accounts: restart it with" \
            "scripts/run.sh stop" >&2
    fi
else
    if [[ ! -f $service_data/service.db ]]; then
        # First run: two accounts to sign in with, their passwords shown once and kept in a file
        # only the user can read.
        umask 077
        : >"$service_data/first-passwords.txt"
        for login in alice bob carol; do
            password=$(tr -dc 'a-z0-9' </dev/urandom | head -c 10 || true)
            "$build/torvex-service" --data "$service_data" add-account "$login" "$password" \
                --name "${login^} Local" >/dev/null
            echo "$login $password" >>"$service_data/first-passwords.txt"
            echo "Local service account: $login, password $password"
        done
        echo "(kept in $service_data/first-passwords.txt)"
    fi
    # In a session of its own, and no child of the program below that replaces this script: the
    # subshell that starts it ends at once, so ending the program (Ctrl+C in the terminal, the
    # terminal closing) neither ends the service nor leaves it for the program to reap.
    (
        setsid "$build/torvex-service" --data "$service_data" --listen "$service_host" \
            --tls-cert "$tls/server.pem" --tls-key "$tls/server.key" "${telephone[@]}" \
            </dev/null >>"$service_data/service.log" 2>&1 &
        echo $! >"$service_pid"
    )
    for _ in $(seq 100); do
        service_answers && break
        sleep 0.1
    done
    service_answers || { echo "The local service did not start; see $service_data/service.log" >&2; exit 1; }
fi

home=$base_home
[[ $copy != 1 ]] && home=$base_home/copy$copy
# The homes and the configuration below are the user's alone, whatever the umask.
umask 077
mkdir -p "$home"
chmod 700 "$base_home" "$home"
# The program's configuration for the local service and its provider, followed by the user's own
# configuration file, whose lines win; that file itself is left alone.
config=$home/local-service.conf
user_config=${TORVEX_CONFIG:-$base_home/torvex.conf}
{
    cat <<CONF
# Written by scripts/run.sh at every start: the program talks to the local service.
service_address = $service_url/
stun_server = $service_host
relay_server = $service_host
weather_base = $service_url
weather_path = /weather/
quote_service = $service_url
credit_address = https://$service_host:18443
credit_authorities = $tls/ca.pem
local_address = 127.77.0.1$copy
$provider_line
CONF
    if [[ -f $user_config && $user_config != "$config" ]]; then
        echo "# The lines of $user_config:"
        cat "$user_config"
    fi
} >"$config.new"
# In place whole, with the mode the umask above gives it, whatever mode an older file had.
mv "$config.new" "$config"

TORVEX_HOME=$home TORVEX_CONFIG=$config exec "$build/torvex"
