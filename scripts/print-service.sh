#!/usr/bin/env bash
# A private print service for the printing tests: a CUPS scheduler of its own in a given
# folder, with one PDF printer (Debian's cups-pdf) whose paper is a folder of PDF files.
#
#   print-service.sh start FOLDER   starts it; prints CUPS_SERVER=..., PRINTER=... and
#                                   PDF_DIR=... lines for the caller
#   print-service.sh stop FOLDER    stops it and removes what it put outside FOLDER
#
# It needs no systemd and touches no system-wide scheduler: clients reach it through
# CUPS_SERVER (a socket in FOLDER). It runs as root, because the cups-pdf backend only
# runs as root, and writes one file outside FOLDER: the printer's cups-pdf settings in
# /etc/cups (cups-pdf reads them only there), named after the folder.
set -euo pipefail

action=${1:-}
folder=${2:-}
if [[ -z "$action" || -z "$folder" ]]; then
  echo "usage: $0 start|stop FOLDER" >&2
  exit 2
fi
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
# One cups-pdf setting per folder, so that services run side by side stay apart.
instance=dayleaf$(printf '%s' "$folder" | cksum | cut -d' ' -f1)
pdfconf=/etc/cups/cups-pdf-$instance.conf
printer=Dayleaf_PDF

fail() {
  echo "print service: $*" >&2
  exit 1
}

stop() {
  if [[ -f "$folder/cupsd.pid" ]]; then
    local pid
    pid=$(cat "$folder/cupsd.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$folder/cupsd.pid"
  fi
  rm -f "$pdfconf"
}

if [[ "$action" == stop ]]; then
  stop
  exit 0
fi
[[ "$action" == start ]] || fail "unknown action $action"

[[ $(id -u) -eq 0 ]] || fail "must run as root (the cups-pdf backend runs only as root)"
for f in /usr/sbin/cupsd /usr/sbin/lpadmin /usr/lib/cups/backend/cups-pdf \
         /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/bin/gs; do
  [[ -e "$f" ]] || fail "$f is missing (packages cups, printer-driver-cups-pdf)"
done

stop  # a service left over in this folder
mkdir -p "$folder"/{spool/tmp,cache,state,log,pdf,ppd}
# The scheduler's filters run as user lp and must reach the spool.
chmod 755 "$folder"
chmod 1777 "$folder/spool/tmp"
socket=$folder/cups.sock
rm -f "$socket"

cat >"$folder/cupsd.conf" <<EOF
Listen $socket
LogLevel warn
WebInterface No
Browsing No
PreserveJobFiles Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$folder/cups-files.conf" <<EOF
ServerRoot $folder
RequestRoot $folder/spool
CacheDir $folder/cache
StateDir $folder/state
TempDir $folder/spool/tmp
ErrorLog $folder/log/error_log
AccessLog $folder/log/access_log
PageLog $folder/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
User lp
Group lp
SystemGroup root
EOF
cat >"$pdfconf" <<EOF
Out $folder/pdf
AnonDirName $folder/pdf
Spool $folder/spool/cups-pdf
Label 1
EOF

setsid /usr/sbin/cupsd -f -c "$folder/cupsd.conf" -s "$folder/cups-files.conf" \
  </dev/null >>"$folder/log/cupsd.out" 2>&1 &
echo $! >"$folder/cupsd.pid"
for _ in $(seq 100); do
  [[ -S "$socket" ]] && break
  kill -0 "$(cat "$folder/cupsd.pid")" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -S "$socket" ]]; then
  cat "$folder/log/cupsd.out" "$folder/log/error_log" 2>/dev/null >&2 || true
  stop
  fail "the scheduler did not start"
fi

export CUPS_SERVER=$socket
if ! /usr/sbin/lpadmin -p "$printer" -E -v "cups-pdf:/$instance" \
       -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -o printer-is-shared=false 2>"$folder/log/lpadmin.err" ||
   ! /usr/sbin/lpadmin -d "$printer" 2>>"$folder/log/lpadmin.err"; then
  grep -v deprecated "$folder/log/lpadmin.err" >&2 || true
  stop
  fail "the PDF printer could not be added"
fi

echo "CUPS_SERVER=$socket"
echo "PRINTER=$printer"
echo "PDF_DIR=$folder/pdf"
echo "SPOOL_DIR=$folder/spool"
