#!/bin/sh
# Runs a Windows test program under wine against a private CUPS scheduler
# with one queue, "QelWine", whose socket:// device is a loopback listener
# that keeps every byte it receives. Wine's spooler talks to the scheduler
# named by CUPS_SERVER; the program finds the queue's name and the file of
# received bytes in QEL_WINE_PRINTER and QEL_WINE_CAPTURE.
#   sh with_private_cups.sh program.exe [arguments...]
set -eu
dir=$(mktemp -d /tmp/qel-wine-cups-XXXXXX)
chmod 755 "$dir"
mkdir -p "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log"
cat > "$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
cat > "$dir/cups-files.conf" <<CONF
FileDevice Yes
User lp
Group lp
SystemGroup root
ServerBin /usr/lib/cups
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
CONF

/usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" &
cupsd_pid=$!
node -e '
  const fs = require("fs");
  const [capture, portFile] = process.argv.slice(1);
  require("net").createServer((s) => s.pipe(fs.createWriteStream(capture, { flags: "a" })))
    .listen(0, "127.0.0.1", function () { fs.writeFileSync(portFile, String(this.address().port)); });
' "$dir/capture.bin" "$dir/port" &
listener_pid=$!
cleanup() {
  kill "$cupsd_pid" "$listener_pid" 2>/dev/null || true
  wait "$cupsd_pid" "$listener_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

export CUPS_SERVER="$dir/cups.sock"
unset PRINTER LPDEST
tries=0
until [ -s "$dir/port" ] && lpstat -r >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -lt 200 ] || { echo "the private scheduler did not come up" >&2; exit 1; }
  sleep 0.05
done
lpadmin -p QelWine -E -v "socket://127.0.0.1:$(cat "$dir/port")"
: > "$dir/capture.bin"

QEL_WINE_PRINTER=QelWine QEL_WINE_CAPTURE="$dir/capture.bin" wine "$@"
