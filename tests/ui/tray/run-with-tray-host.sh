#!/usr/bin/env bash
# Runs a test program on a virtual X display of 120 dots per inch that has a tray host: xvfb-run gives the display,
# trayer the system-tray area. Usage: run-with-tray-host.sh PROGRAM [ARGS...]
set -euo pipefail
if [[ -z "${KORVEL_TRAY_HOST_STARTED:-}" ]]; then
  export KORVEL_TRAY_HOST_STARTED=1
  # A resolution other than the usual 96 dots per inch, and no Xft.dpi: the window must follow it.
  exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 120" "$0" "$@"
fi
trayer --edge top --align right --widthtype pixel --width 120 --height 24 --SetDockType true &
trayer_pid=$!
trap 'kill "$trayer_pid" 2>/dev/null || true' EXIT
sleep 1
QT_QPA_PLATFORM=xcb "$@"
