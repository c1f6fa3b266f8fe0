#!/bin/sh
# Runs a test program on a private session bus where no keyring exists or can
# be activated, with a temporary HOME. Usage: nokeyring-run.sh <bus.conf> <program> [args...]
conf="$1"; shift
home=$(mktemp -d /tmp/velloran-nokeyring.XXXXXX) || exit 1
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" VELLORAN_NO_KEYRING=1 \
  dbus-run-session --config-file="$conf" -- "$@"
