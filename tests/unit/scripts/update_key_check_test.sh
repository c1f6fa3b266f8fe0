#!/usr/bin/env bash
# Which update keys a build configuration accepts: the development key only with a
# loopback update host, never in a release build, and in another optimised build
# only as a development build; any other key anywhere.
# usage: update_key_check_test.sh SOURCE_DIR
set -uo pipefail
src=$1
dev="$src/tools/localserver/dev-keys/update-signing.pub.pem"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The development key under another name, with other line ends; and another key.
sed 's/$/\r/' "$dev" >"$tmp/copy-of-dev.pem"
ln -s "$dev" "$tmp/link-to-dev.pem"
printf -- '-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEmaker\n-----END PUBLIC KEY-----\n' >"$tmp/maker.pem"
fail=0
expect() { # expect ok|refused HOST KEY BUILD_TYPE [DEVELOPMENT [FLAGS]]
  local want=$1 host=$2 key=$3 type=$4 development=${5:-OFF} flags=${6:-}
  cat >"$tmp/run.cmake" <<CMAKE
include("$src/src/settings/UpdateKeyCheck.cmake")
velloran_check_update_key(HOST "$host" KEY "$key" DEV_KEY "$dev" BUILD_TYPE "$type"
    FLAGS "$flags" DEVELOPMENT "$development")
CMAKE
  local got=ok
  cmake -P "$tmp/run.cmake" >"$tmp/out" 2>&1 || got=refused
  if [ "$got" != "$want" ]; then
    echo "FAIL: want $want, got $got for host=$host key=$(basename "$key") type=$type development=$development flags=$flags"
    cat "$tmp/out"; fail=1
  fi
}
# A build that is not optimised, with a loopback update host.
expect ok      127.0.0.1:9             "$dev"                 Debug
expect ok      '[::1]:8391'            "$dev"                 ""
expect ok      localhost:8391          "$dev"                 ""            OFF "-O0 -g"
expect ok      localhost:8391          "$dev"                 Debug         OFF "-Og"
# An optimised build only as a development build (scripts/build's).
expect refused localhost:8391          "$dev"                 RelWithDebInfo
expect refused localhost:8391          "$dev"                 relwithdebinfo
expect refused localhost:8391          "$dev"                 Profile
expect refused localhost:8391          "$dev"                 ""            OFF "-O2"
expect refused localhost:8391          "$dev"                 Debug         OFF "-g -O3"
expect refused localhost:8391          "$dev"                 ""            OFF "-Ofast"
expect ok      localhost:8391          "$dev"                 RelWithDebInfo ON
expect ok      localhost               "$dev"                 RelWithDebInfo ON
expect ok      localhost:8391          "$dev"                 ""            ON "-O2"
expect refused localhost:8391          "$dev"                 Release       ON
expect refused updates.example.com     "$dev"                 RelWithDebInfo ON
expect refused updates.example.com     "$dev"                 RelWithDebInfo
expect refused localhost.example.com   "$dev"                 Debug
expect refused 127.0.0.1.example.com   "$dev"                 Debug
expect refused 10.0.0.5:8391           "$dev"                 Debug
expect refused localhost:8391          "$dev"                 Release
expect refused localhost:8391          "$dev"                 MinSizeRel
expect refused updates.example.com     "$tmp/copy-of-dev.pem" Debug
expect refused updates.example.com     "$tmp/link-to-dev.pem" Debug
expect refused updates.example.com     "$tmp/missing.pem"     Debug
expect ok      updates.example.com     "$tmp/maker.pem"       Release
expect ok      localhost:8391          "$tmp/maker.pem"       Release
[ "$fail" = 0 ] && echo "update key check: all cases pass"
exit $fail
