#!/bin/sh
# The Windows build's QR symbols, decoded by zbarimg on the host, give back their texts.
# Usage: qr_decodes_test.sh WINE QR_DUMP_EXE ZBARIMG
set -eu
wine=$1 dump=$2 zbarimg=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for text in "http://192.168.1.5/" "http://10.0.0.5:8080/" "http://192.168.255.255:65535/" \
    "Wait..." "0123456789"; do
    "$wine" "$dump" "$text" >"$work/symbol.pbm"
    decoded=$("$zbarimg" -q --raw "$work/symbol.pbm" 2>/dev/null || true)
    if [ "$decoded" = "$text" ]; then
        echo "ok: $text"
    else
        echo "FAIL: $text decoded as '$decoded'"
        status=1
    fi
done
exit $status
