#!/usr/bin/env bash
# Makes the TLS tests' certificates into DIR with the openssl command, fresh for each run (no private
# key is kept in the sources): a CA; the listener's certificate (DNS localhost, IP 127.0.0.1 and ::1);
# a sender's (DNS sender.test), one without alternative names (CN cn-only.test), one naming
# other.test; a sender's that
# expired, one not yet valid, one from another CA; the listener's own expired; a second key that
# belongs to no certificate; the listener's key encrypted.
# Usage: make_test_certificates.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
rm -rf ca-state other-state
umask 077

# make_ca NAME: NAME.key, NAME.pem and the state `openssl ca` keeps.
make_ca() {
    local name=$1
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$name.key" -out "$name.pem" -days 30 \
        -subj "/CN=$name test CA" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    mkdir -p "$name-state/new"
    : >"$name-state/index.txt"
    echo 1000 >"$name-state/serial"
    cat >"$name-state/ca.conf" <<CONF
[ca]
default_ca = test_ca
[test_ca]
database = $dir/$name-state/index.txt
new_certs_dir = $dir/$name-state/new
serial = $dir/$name-state/serial
default_md = sha256
policy = any_name
copy_extensions = copy
unique_subject = no
[any_name]
commonName = supplied
CONF
}

# issue CA NAME CN START END [SAN]: NAME.key and NAME.pem, signed by CA, valid from START to END
# (YYYYMMDDHHMMSSZ).
issue() {
    local ca=$1 name=$2 cn=$3 start=$4 end=$5 san=${6:-}
    local extra=()
    [ -n "$san" ] && extra=(-addext "subjectAltName=$san")
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$cn" \
        "${extra[@]}" 2>/dev/null
    openssl ca -batch -notext -config "$ca-state/ca.conf" -cert "$ca.pem" -keyfile "$ca.key" \
        -in "$name.csr" -out "$name.pem" -startdate "$start" -enddate "$end" 2>/dev/null
    rm -f "$name.csr"
}

stamp() { date -u -d "$1" +%Y%m%d%H%M%SZ; }
now=$(stamp '-1 hour')
later=$(stamp '+30 days')

make_ca ca
make_ca other
issue ca server localhost "$now" "$later" 'DNS:localhost,IP:127.0.0.1,IP:::1'
issue ca client sender.test "$now" "$later" 'DNS:sender.test'
issue ca cn-only cn-only.test "$now" "$later"
issue ca wrong-name other.test "$now" "$later" 'DNS:other.test'
issue ca expired sender.test "$(stamp '-60 days')" "$(stamp '-30 days')" 'DNS:sender.test'
issue ca not-yet-valid sender.test "$(stamp '+30 days')" "$(stamp '+60 days')" 'DNS:sender.test'
issue ca server-expired localhost "$(stamp '-60 days')" "$(stamp '-30 days')" 'DNS:localhost'
issue other stranger sender.test "$now" "$later" 'DNS:sender.test'
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out unrelated.key 2>/dev/null
openssl pkey -in server.key -aes256 -passout pass:secret -out server-encrypted.key 2>/dev/null
# The listener's certificate with its CA after it: the chain it sends.
cat server.pem ca.pem >server-chain.pem
chmod 644 ./*.pem
