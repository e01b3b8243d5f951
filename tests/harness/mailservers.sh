#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts and stops the mail servers the transport tests talk to, all on loopback and private
# to one run: Dovecot (IMAP, IMAPS, POP3, POP3S, LMTP, the SASL service) and Postfix (SMTP
# with STARTTLS and AUTH through Dovecot, delivering to Dovecot's LMTP), with a certificate
# authority made for the run. Beside them, on a loopback address of the run's own, a DNS
# server (dnsmasq, port 53) and an HTTPS server (port 443) publish mail settings for the test
# domains; they answer for nothing else and ask no one.
#
#   mailservers.sh start STATE_DIR   writes STATE_DIR/env (ports, paths) once both answer
#   mailservers.sh stop STATE_DIR    stops both and removes the run's folder
#
# Any user name logs in with the password "secret"; every test takes a user of its own, so
# tests running in parallel never share a mailbox. Mail for user@example.test goes to the
# INBOX of "user".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cmd="${1:-}"
state="${2:-}"
[[ -n "$cmd" && -n "$state" ]] || { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }

alive() { # a process that is neither gone nor a zombie waiting for its parent
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ -n "$state" && "$state" != Z* ]]
}

stop_group() { # pid file: the process group led by that pid gets TERM, then KILL
    local file="$1" pid
    [[ -f "$file" ]] || return 0
    pid=$(cat "$file")
    if alive "$pid"; then
        kill -TERM -- "-$pid" 2>/dev/null || true
        for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
        kill -KILL -- "-$pid" 2>/dev/null || true
    fi
    rm -f "$file"
}

if [[ "$cmd" == stop ]]; then
    [[ -f "$state/env" ]] || exit 0
    run=$(sed -n 's/^RUN_DIR=//p' "$state/env")
    stop_group "$run/postfix.pid"
    stop_group "$run/dovecot.pid"
    stop_group "$run/dnsmasq.pid"
    stop_group "$run/https.pid"
    rm -rf "$run" "$state/env"
    exit 0
fi
[[ "$cmd" == start ]] || { echo "unknown command $cmd" >&2; exit 2; }

"$0" stop "$state" || true
mkdir -p "$state"
# The mail processes run as nobody, so every folder on the way must be passable.
run=$(mktemp -d /tmp/qp-mailservers.XXXXXX)
chmod 755 "$run"

# Free ports, chosen by the kernel; seven distinct ones.
read -r imap imaps pop3 pop3s lmtp auth smtp < <(python3 - <<'PY'
import socket
socks = []
for _ in range(7):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
for s in socks: s.close()
PY
)

# Certificate authority and the server's certificate (localhost, 127.0.0.1), and a second,
# self-signed one that nobody vouches for.
pki="$run/pki"
mkdir -p "$pki"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quillpost Test CA" \
    -keyout "$pki/ca.key" -out "$pki/ca.crt" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:autoconfig.example.test,DNS:wellknown.test\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$pki/ext.cnf"
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.crt" -CAkey "$pki/ca.key" -CAcreateserial \
    -days 2 -extfile "$pki/ext.cnf" -out "$pki/server.crt" 2>/dev/null
chmod 644 "$pki"/*.crt
chmod 640 "$pki"/*.key
chgrp postfix "$pki/server.key" 2>/dev/null || true

mkdir -p "$run/dovecot" "$run/mail" "$run/home"
chmod 1777 "$run/mail" "$run/home"
subst() {
    sed -e "s#@RUN@#$run#g" -e "s#@IMAP@#$imap#g" -e "s#@IMAPS@#$imaps#g" \
        -e "s#@POP3@#$pop3#g" -e "s#@POP3S@#$pop3s#g" -e "s#@LMTP@#$lmtp#g" \
        -e "s#@AUTH@#$auth#g" -e "s#@SMTP@#$smtp#g" "$1"
}
subst "$here/dovecot.conf.in" > "$run/dovecot/dovecot.conf"
subst "$here/dovecot-users.in" > "$run/dovecot/users"
chmod 644 "$run/dovecot/users"

mkdir -p "$run/postfix/conf" "$run/postfix/queue" "$run/postfix/data"
subst "$here/postfix-main.cf.in" > "$run/postfix/conf/main.cf"
subst "$here/postfix-master.cf.in" > "$run/postfix/conf/master.cf"
chown postfix "$run/postfix/data"
# The queue as postfix's own set-up would make it (that set-up takes seconds; this does not).
q="$run/postfix/queue"
for d in active bounce corrupt defer deferred flush hold incoming private saved trace; do
    install -d -o postfix -g root -m 700 "$q/$d"
done
install -d -o postfix -g postdrop -m 730 "$q/maildrop"
install -d -o postfix -g postdrop -m 710 "$q/public"
install -d -o root -g root -m 755 "$q/pid"

setsid dovecot -F -c "$run/dovecot/dovecot.conf" >"$run/dovecot.out" 2>&1 < /dev/null &
echo $! > "$run/dovecot.pid"
# master -d stays in the foreground, in the process group that stop_group ends.
setsid /usr/lib/postfix/sbin/master -d -c "$run/postfix/conf" >"$run/postfix.out" 2>&1 < /dev/null &
echo $! > "$run/postfix.pid"

# The published settings: a loopback address where ports 53 and 443 are free.
dns=$(python3 - <<'PY'
import random, socket
for _ in range(500):
    a = "127.77.%d.%d" % (random.randint(1, 254), random.randint(1, 254))
    try:
        for kind, port in ((socket.SOCK_DGRAM, 53), (socket.SOCK_STREAM, 53),
                           (socket.SOCK_STREAM, 443)):
            s = socket.socket(socket.AF_INET, kind)
            s.bind((a, port))
            s.close()
    except OSError:
        continue
    print(a)
    break
PY
)
mkdir -p "$run/www/mail" "$run/www/.well-known/autoconfig/mail"
subst "$here/autoconfig-example.xml.in" > "$run/www/mail/config-v1.1.xml"
subst "$here/autoconfig-wellknown.xml.in" > "$run/www/.well-known/autoconfig/mail/config-v1.1.xml"
chmod -R a+rX "$run/www"
# example.test publishes a document at autoconfig.example.test, wellknown.test one at its
# well-known address, srv.test only SRV records; every other name under .test does not exist.
cat > "$run/dnsmasq.conf" <<DNS
port=53
listen-address=$dns
bind-interfaces
no-resolv
no-hosts
no-poll
local=/test/
user=nobody
group=nogroup
log-facility=-
pid-file=
host-record=autoconfig.example.test,$dns
host-record=wellknown.test,$dns
srv-host=_imaps._tcp.srv.test,localhost,$imaps,0,1
srv-host=_imap._tcp.srv.test,localhost,$imap,10,1
srv-host=_pop3s._tcp.srv.test
srv-host=_submission._tcp.srv.test,localhost,$smtp,0,1
DNS
setsid dnsmasq --keep-in-foreground --conf-file="$run/dnsmasq.conf" \
    >"$run/dnsmasq.out" 2>&1 < /dev/null &
echo $! > "$run/dnsmasq.pid"
setsid python3 "$here/https-server.py" "$dns" 443 "$run/www" "$pki/server.crt" "$pki/server.key" \
    >"$run/https.out" 2>&1 < /dev/null &
echo $! > "$run/https.pid"

wait_port() { # port [address]
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/${2:-127.0.0.1}/$1") 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
ok=1
for p in "$imap" "$imaps" "$pop3" "$pop3s" "$lmtp" "$auth" "$smtp"; do
    wait_port "$p" || { echo "port $p did not open" >&2; ok=0; break; }
done
for p in 53 443; do
    ((ok)) || break
    wait_port "$p" "$dns" || { echo "port $dns:$p did not open" >&2; ok=0; }
done
if [[ $ok != 1 ]]; then
    for f in "$run/dovecot.out" "$run/dovecot.log" "$run/postfix.out" "$run/postfix/maillog" \
             "$run/dnsmasq.out" "$run/https.out"; do
        [[ -f "$f" ]] && { echo "== $f" >&2; tail -n 30 "$f" >&2; }
    done
    cat > "$state/env" <<ENV
RUN_DIR=$run
ENV
    "$0" stop "$state"
    exit 1
fi

cat > "$state/env" <<ENV
RUN_DIR=$run
IMAP_PORT=$imap
IMAPS_PORT=$imaps
POP3_PORT=$pop3
POP3S_PORT=$pop3s
LMTP_PORT=$lmtp
SMTP_PORT=$smtp
CA_CERT=$pki/ca.crt
MAIL_DIR=$run/mail
PASSWORD=secret
DOMAIN=example.test
DNS_SERVER=$dns
ENV
echo "mail servers up: imap $imap imaps $imaps pop3 $pop3 pop3s $pop3s smtp $smtp dns $dns"
