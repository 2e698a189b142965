#!/usr/bin/env bash
# Makes the seeds of the key-file and JKS fuzz targets: small throw-away keys, password "fuzzing", in
# every container the signing library reads, and DSTU 4145 keys in DER. Run again only to change the
# seeds; they are committed. Needs openssl, Java's keytool and javac, and Bouncy Castle's jars.
set -euo pipefail
cd "$(dirname "$0")"
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass=fuzzing
rm -f keyfile/* jks/* dstu_key/*

openssl ecparam -name prime256v1 -genkey -noout -out "$work/ec.pem"
openssl req -new -x509 -key "$work/ec.pem" -subj "/C=UA/O=Fuzz/CN=Fuzz Signer/serialNumber=TINUA-1234567890" \
  -days 3650 -out "$work/ec.crt"

openssl pkcs12 -export -inkey "$work/ec.pem" -in "$work/ec.crt" -passout "pass:$pass" -out keyfile/modern.pfx
openssl pkcs12 -export -legacy -inkey "$work/ec.pem" -in "$work/ec.crt" -passout "pass:$pass" -out keyfile/legacy.p12
openssl pkcs8 -topk8 -in "$work/ec.pem" -v2 aes-256-cbc -passout "pass:$pass" -outform DER -out keyfile/encrypted.pk8
openssl pkcs8 -topk8 -in "$work/ec.pem" -nocrypt -outform DER -out keyfile/plain.dat
openssl pkcs8 -topk8 -in "$work/ec.pem" -v2 aes-256-cbc -passout "pass:$pass" -out keyfile/encrypted.pem
{ openssl pkcs8 -topk8 -in "$work/ec.pem" -nocrypt; cat "$work/ec.crt"; } >keyfile/key-and-certificate.pem
cp "$work/ec.pem" keyfile/traditional.pem

keytool -J-Duser.language=en -genkeypair -keystore jks/store.jks -storetype JKS -storepass "$pass" -keypass "$pass" \
  -alias fuzz -keyalg EC -groupname secp256r1 -validity 3650 -dname "CN=Fuzz Signer,C=UA" 2>/dev/null
keytool -J-Duser.language=en -importcert -noprompt -keystore jks/store.jks -storepass "$pass" -alias ca \
  -file "$work/ec.crt" 2>/dev/null
cp jks/store.jks keyfile/store.jks
# keytool writes PKCS#12 by default, also under a .jks name; the JKS operations read it too.
cp keyfile/modern.pfx jks/pkcs12.jks

# DSTU 4145 keys from the test helper, on the smallest and the largest named domain.
bc=/usr/share/java/bcprov.jar
mkdir -p dstu_key "$work/java"
javac -nowarn -d "$work/java" -cp "$bc" ../../tests/java/DstuHelper.java
for index in 0 9; do
  java -cp "$work/java:$bc" DstuHelper make-key "$index" "$work"
  cp "$work/key.pk8" "dstu_key/key-$index.pk8"
  cp "$work/public.der" "dstu_key/public-$index.der"
done

# The forms the Ukrainian authorities issue (bare scalar, GOST PBES2, GOST PKCS#12, JKS with two
# keys), written by the test tool korvel-ua-keys of a build (KORVEL_UA_KEYS names it).
ua_keys=${KORVEL_UA_KEYS:-../../build/bin/korvel-ua-keys}
classpath="$work/java:$bc:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar"
mkdir -p "$work/signer" "$work/agreement"
java -cp "$classpath" DstuHelper make-key 6 "$work/signer"
java -cp "$classpath" DstuHelper make-key 6 "$work/agreement" agreement
"$ua_keys" "$work/signer" "$work/agreement" "$work/ua" "$pass" >/dev/null
for file in "$work"/ua/*; do cp "$file" "keyfile/ua-$(basename "$file")"; done
