#!/usr/bin/env bash
# Uses the real program in a real X server as a person would: looks at the window, clicks its
# buttons, types into the threshold box, reads the error box and closes the window.
#   end-to-end.sh <orlenda-model> <x11-close>      (run inside xvfb-run)
set -euo pipefail
# A point is the decimal separator here, whatever the machine's own locale: "4,5" is then the
# text that is not a number.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
program="$1"
closer="$2"
work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${ORLENDA_E2E_KEEP:-}" ]; then
    import -window root "$ORLENDA_E2E_KEEP" 2>/dev/null || true
  fi
  exit 1
}
step() { echo "-- $*"; }

# Window-relative places (the window's client area is 800 × 440).
lattice_area="400x400+10+11"          # the panel's inside
plot_area="298x259+467+133"           # the chart's plotting area inside its frame
button_setup="465 20"; button_stop="649 20"; button_go="729 20"; threshold_box="664 66"

shot() {  # shot <name>: the window's client area as a PNG
  import -window "$wid" "$work/$1.png" 2>/dev/null
}
count() {  # count <name> <area> <colour>: pixels of that colour in the area
  convert "$work/$1.png" -crop "$2" +repage -format %c histogram:info:- \
    | awk -v c="$3" 'toupper($0) ~ c { sum += $1 } END { print sum + 0 }'
}
differ() {  # differ <name> <name> <area>: pixels that differ between two shots in the area
  convert "$work/$1.png" -crop "$3" +repage "$work/a.png"
  convert "$work/$2.png" -crop "$3" +repage "$work/b.png"
  compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 | awk '{ print int($1) }'
}
click() { xdotool mousemove --window "$wid" $1 click 1; }
boxes() { xdotool search --onlyvisible --name '^orlenda-model$' 2>/dev/null | wc -l; }
a_box() { [ "$(boxes)" -ge 1 ]; }
no_box() { [ "$(boxes)" -eq 0 ]; }
wait_for() {  # wait_for <seconds> <command...>: until the command succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

step "the window opens"
"$program" & pid=$!
wid="$(timeout 30 xdotool search --sync --onlyvisible --name '^Orlenda Model$' | head -n 1)"
[ -n "$wid" ] || fail "no window titled 'Orlenda Model'"
xdotool windowfocus "$wid" 2>/dev/null || true

step "black cells, then white ones, and a red line in the chart"
has_white_and_red() {
  shot running
  [ "$(count running "$lattice_area" '#000000')" -gt 0 ] &&
    [ "$(count running "$lattice_area" '#FFFFFF')" -gt 0 ] &&
    [ "$(count running "$plot_area" '#FF0000')" -gt 0 ]
}
wait_for 20 has_white_and_red || fail "the lattice shows no white cells or the chart no red line"

step "stop freezes the lattice, go on sets it moving again"
click "$button_stop"
# Still: two shots a second apart show the same lattice.
still() { shot stopped1; sleep 1; shot stopped2; [ "$(differ stopped1 stopped2 "$lattice_area")" -eq 0 ]; }
wait_for 20 still || fail "the lattice moved while stopped"
click "$button_go"
moved() { shot moving; [ "$(differ stopped2 moving "$lattice_area")" -gt 0 ]; }
wait_for 20 moved || fail "the lattice did not move after 'go on'"

step "new setup turns the lattice black"
click "$button_stop"
wait_for 20 still || fail "the lattice moved while stopped"
click "$button_setup"
all_black() { shot setup; [ "$(count setup "$lattice_area" '#000000')" -eq 160000 ]; }
wait_for 20 all_black || fail "the lattice is not all black after 'new setup'"
[ "$(count setup "$lattice_area" '#FFFFFF')" -eq 0 ] || fail "white cells after 'new setup'"
click "$button_go"

step "a threshold that is not a number brings one error box with the exact message"
click "$threshold_box"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 50 '4,5'
wait_for 20 a_box || fail "no error box"
box="$(xdotool search --onlyvisible --name '^orlenda-model$' | head -n 1)"
# Watched for two seconds: no second box comes.
sleep 2
[ "$(boxes)" -eq 1 ] || fail "$(boxes) error boxes instead of one"
# The message is selectable: a triple click selects it all, into the primary selection.
xdotool mousemove --window "$box" 150 17 click --repeat 3 --delay 80 1
selected() { message="$(timeout 5 xclip -o -selection primary 2>/dev/null)"; [ -n "$message" ]; }
wait_for 10 selected || fail "nothing of the box's message is selected"
[ "$message" = "'4,5' ist kein gültiger Gleitkommawert." ] || fail "the box says: $message"
xdotool windowfocus --sync "$box"
xdotool key Return
wait_for 20 no_box || fail "the error box did not close"
# Watched for two seconds: the same text raises no second box.
sleep 2
[ "$(boxes)" -eq 0 ] || fail "the same text raised a second box"
kill -0 "$pid" || fail "the program ended"

step "a valid number clears it and the lattice goes on"
xdotool windowfocus "$wid" 2>/dev/null || true
click "$threshold_box"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 50 '4.5'
shot fixed1
moved_again() { shot fixed2; [ "$(differ fixed1 fixed2 "$lattice_area")" -gt 0 ]; }
wait_for 20 moved_again || fail "the lattice did not move after the threshold was mended"
[ "$(boxes)" -eq 0 ] || fail "an error box for a valid threshold"

step "closing the window ends the program with status 0"
"$closer" "$wid"
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 20 ended || fail "the program still runs 20 s after the close request"
status=0; wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "PASS"
