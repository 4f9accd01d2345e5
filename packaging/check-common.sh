# Shared by the packaging checks (sourced): the files an install must hold, and the steps that
# start an installed quendrial-service and question it.

fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# Every file of an install under /usr (the web interface by its index page).
installed_files=(
  /usr/bin/quendrial
  /usr/bin/quendrial-service
  /usr/libexec/quendrial/varmello-pdf-text
  /usr/libexec/quendrial/varmello-x11-host.so
  /usr/share/quendrial/web/index.html
  /usr/share/applications/quendrial.desktop
  /usr/share/icons/hicolor/scalable/apps/quendrial.svg
  /usr/share/icons/hicolor/256x256/apps/quendrial.png
  /usr/share/man/man1/quendrial.1.gz
  /usr/share/man/man1/quendrial-service.1.gz
  /usr/share/doc/quendrial/copyright
  /usr/share/doc/quendrial/changelog.gz
)

# read_address_line FD SECONDS LOG: reads the service's stdout from FD until its address line,
# and sets base_url and token from it; fails when the service ends first or SECONDS pass (LOG,
# its stderr, is shown then).
read_address_line() {
  local fd=$1 deadline=$((SECONDS + $2)) log=$3 line remaining
  local pattern='^Quendrial service listening on (http://127\.0\.0\.1:[0-9]+)/\?token=([0-9a-f]+)$'
  while :; do
    remaining=$((deadline - SECONDS))
    ((remaining > 0)) || fail "no address line within $2 s: $(cat "$log")"
    if ! IFS= read -r -t "$remaining" -u "$fd" line; then
      fail "the service ended or went silent before it listened: $(cat "$log")"
    fi
    if [[ $line =~ $pattern ]]; then
      base_url=${BASH_REMATCH[1]}
      token=${BASH_REMATCH[2]}
      return 0
    fi
  done
}

# check_health BASE_URL TOKEN: /api/health answers ok with the token and 401 without it.
check_health() {
  local health status
  health=$(curl -sS --noproxy "*" --max-time 60 -H "x-varmello-token: $2" "$1/api/health") ||
    fail "GET /api/health failed"
  [[ $health == *'"ok":true'* ]] || fail "/api/health answered: $health"
  status=$(curl -sS --noproxy "*" --max-time 60 -o /dev/null -w '%{http_code}' "$1/api/health") ||
    fail "GET /api/health without the token failed"
  [[ $status == 401 ]] || fail "/api/health without the token answered $status"
  echo "$(basename "$0"): /api/health answered $health"
}

# check_web_interface BASE_URL INDEX: the service's start page is the installed INDEX.
check_web_interface() {
  local page
  page=$(curl -sS --noproxy "*" --max-time 60 "$1/") || fail "GET / failed"
  [[ $page == "$(cat "$2")" ]] || fail "GET / is not the installed web interface: ${page:0:200}"
}

# check_screen_host_module BASE_URL TOKEN PID MODULE: the display list answers, and the service
# (PID) has the screen host's module loaded from MODULE.
check_screen_host_module() {
  local displays
  displays=$(curl -sS --noproxy "*" --max-time 60 -H "x-varmello-token: $2" "$1/api/remote/displays?peer=self") ||
    fail "GET /api/remote/displays failed"
  [[ $displays == *'"displays"'* ]] || fail "/api/remote/displays answered: $displays"
  grep -qF "$4" "/proc/$3/maps" || fail "the service did not load $4: $(grep -F varmello "/proc/$3/maps" || true)"
}
