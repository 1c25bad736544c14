#!/usr/bin/env bash
# Takes the screenshots in docs/screenshots/ from the real program: an X
# server of its own (Xvfb) with trayer as the notification area, with no
# window manager, under openbox and fluxbox, the built build/src/wavelark with a
# program folder of its own, a private sound server and a loopback station
# (tests/tools/icysongs.py) for the titles. Everything it starts is stopped
# by PID when it ends.
#
#   scripts/screenshots.sh [OUTPUT_FOLDER]     (default docs/screenshots)
#
# Needs what `scripts/deps.sh test` installs and a built program
# (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WAVELARK_BUILD_DIR:-$root/build}"
program="$build/src/wavelark"
out="${1:-$root/docs/screenshots}"
[ -x "$program" ] || {
  echo "build the program first: $program is missing" >&2
  exit 1
}
mkdir -p "$out"
work="$(mktemp -d)"
# What runs for the whole script, and what for one desktop.
services=()
desktop_pids=()
app=""
# Stops the PIDs given, last first: SIGTERM, and SIGKILL for one still
# there after 5 seconds (fluxbox may not end on SIGTERM).
stop_all() {
  local i pid tries state pids=("$@")
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[$i]}"
    kill "$pid" 2>/dev/null || true
    for ((tries = 50; tries > 0; tries--)); do
      state="$(ps -o stat= -p "$pid" 2>/dev/null || true)"
      if [ -z "$state" ] || [[ "$state" == Z* ]]; then
        break
      fi
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
cleanup() {
  [ -z "${DISPLAY:-}" ] || [ -z "$app" ] || import -window root "$work/last.png" 2>/dev/null || true
  [ -z "${WAVELARK_KEEP_SCREENSHOT_FILES:-}" ] || cp -r "$work" "$WAVELARK_KEEP_SCREENSHOT_FILES"
  stop_all "${services[@]}" "${desktop_pids[@]}" ${app:+"$app"}
  rm -rf "$work"
}
trap cleanup EXIT

readonly screen_w=1280 screen_h=800
readonly main_title="Wavelark v 2.01"

# Polls `$@` every 100 ms until it succeeds; fails after $1 seconds.
within() {
  local seconds="$1"
  shift
  local tries=$((seconds * 10))
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# The id of the one viewable window titled exactly $1, once there is one.
window() {
  local id=""
  within 15 sh -c "[ \"\$(xdotool search --onlyvisible --name '^$1\$' | wc -l)\" = 1 ]" || {
    echo "no window '$1'" >&2
    return 1
  }
  id="$(xdotool search --onlyvisible --name "^$1\$")"
  echo "$id"
}
gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# x y w h of a window on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
# The region around all of the windows given, with a margin, as WxH+X+Y.
around() {
  local x0=$screen_w y0=$screen_h x1=0 y1=0 x y w h id
  for id in "$@"; do
    read -r x y w h < <(geometry "$id")
    # Title bars and borders sit outside the client window.
    ((y -= 30, x -= 8, w += 16, h += 38))
    ((x < x0)) && x0=$x
    ((y < y0)) && y0=$y
    ((x + w > x1)) && x1=$((x + w))
    ((y + h > y1)) && y1=$((y + h))
  done
  ((x0 = x0 < 10 ? 0 : x0 - 10, y0 = y0 < 10 ? 0 : y0 - 10))
  ((x1 = x1 + 10 > screen_w ? screen_w : x1 + 10, y1 = y1 + 10 > screen_h ? screen_h : y1 + 10))
  echo "$((x1 - x0))x$((y1 - y0))+$x0+$y0"
}
# Where the tray icon is: the first bright green pixel of the panel.
tray_icon() {
  import -window root -crop "120x24+$((screen_w - 120))+$((screen_h - 24))" +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[(), :]+' -v x0=$((screen_w - 120)) -v y0=$((screen_h - 24)) \
      '!found && NR > 1 && $4 > 200 && $3 < 60 && $5 < 60 { print $1 + x0 + 3, $2 + y0 + 3; found = 1 }
       END { exit !found }'
}
# Saves the region $2 (WxH+X+Y, or "root") of the screen as $out/$1.png.
shot() {
  local name="$1" region="$2"
  sleep 0.5 # the last repaint
  if [ "$region" = root ]; then
    import -window root -depth 8 -colors 64 "png:$out/$name.png"
  else
    import -window root -crop "$region" +repage -depth 8 "png:$out/$name.png"
  fi
  echo "$out/$name.png ($(stat -c %s "$out/$name.png") bytes)"
}

# A private sound server, as the tests start one.
export XDG_RUNTIME_DIR="$work/pulse" PULSE_SERVER="unix:$work/pulse/native"
export PULSE_CLIENTCONFIG="$work/pulse/client.conf"
mkdir -m 700 "$work/pulse"
echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
pulseaudio --daemonize=no --system=false -n --exit-idle-time=-1 --disallow-exit --disable-shm=yes \
  "--load=module-null-sink sink_name=wl_null rate=44100 channels=2" \
  "--load=module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  --log-target="file:$work/pulse/pulse.log" >/dev/null 2>&1 &
services+=($!)
within 15 pactl info || {
  echo "the sound server did not start" >&2
  exit 1
}

# Two loopback stations, on channels 1 and 2: a Japanese and an emoji title.
readonly japanese_title="東京事変 - 群青日和" emoji_title="☂ Rain 🌧"
sox -n -r 44100 -c 2 "$work/song.wav" synth 600 sine 440 vol 0.1
lame --quiet -b 128 "$work/song.wav" "$work/song.mp3"
list="[Fixed List]\r\n"
for station in "Tokyo|$japanese_title" "Rain|$emoji_title"; do
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  python3 "$root/tests/tools/icysongs.py" "$port" "$work/song.mp3" --title "${station#*|}" \
    >"$work/station-$port.log" 2>&1 &
  services+=($!)
  list+="${station%%|*}=http://127.0.0.1:$port/\r\n"
done
printf '%b' "$list" >"$work/stations.lst"

# Starts an X server with trayer, and the window manager $1 ("" for none).
start_desktop() {
  Xvfb -displayfd 1 -noreset -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
  desktop_pids+=($!)
  within 10 grep -qx '[0-9]*' "$work/display"
  DISPLAY=":$(head -1 "$work/display")"
  export DISPLAY
  within 10 xwininfo -root
  if [ -n "$1" ]; then
    mkdir -p "$work/home/.fluxbox"
    # fluxbox's toolbar along the top, its own tray left out for trayer's;
    # no wallpaper (setting one fails here, and says so in a window).
    echo "background: none" >"$work/home/.fluxbox/overlay"
    printf '%s\n' "session.screen0.toolbar.placement: TopCenter" \
      "session.screen0.toolbar.tools: workspacename, iconbar, clock" "session.screen0.workspaces: 1" \
      "session.styleOverlay: $work/home/.fluxbox/overlay" >"$work/home/.fluxbox/init"
    HOME="$work/home" "$1" >"$work/$1.log" 2>&1 &
    desktop_pids+=($!)
    within 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window'
  fi
  # A panel that shows no window in time is started again, a few times.
  local trayer
  for _ in 1 2 3; do
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 --SetDockType true \
      --SetPartialStrut true >"$work/trayer.log" 2>&1 &
    trayer=$!
    if within 10 xdotool search --onlyvisible --name '^panel$'; then
      desktop_pids+=("$trayer")
      return 0
    fi
    stop_all "$trayer"
  done
  echo "trayer did not start" >&2
  return 1
}
stop_desktop() {
  stop_all "${desktop_pids[@]}"
  desktop_pids=()
  rm -f "$work/display"
}
# Starts the program with $1 as its Wavelark.ini; its PID in $app.
start_program() {
  rm -rf "$work/program"
  mkdir -p "$work/program"
  printf '%b' "$1" >"$work/program/Wavelark.ini"
  WAVELARK_HOME="$work/program/" QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
  app=$!
}
stop_program() {
  stop_all "$app"
  app=""
}

readonly plain_ini="[Main Options]\nInput Device=0\nMeta=1\nList File=$work/stations.lst\n"
readonly asking_ini="[Main Options]\nInput Device=-1\nList File=$work/stations.lst\n"

for desktop in bare openbox fluxbox; do
  wm="$desktop"
  [ "$desktop" = bare ] && wm=""
  start_desktop "$wm"

  # The main window draws its own frame: it looks the same on every desktop.
  if [ "$desktop" = bare ]; then
    start_program "$plain_ini"
    main="$(window "$main_title")"
    within 10 tray_icon
    read -r mx my mw mh < <(geometry "$main")
    shot main-window-and-tray "$((screen_w - mx + 10))x$((screen_h - my + 10))+$((mx - 10))+$((my - 10))"
    stop_program
  fi

  start_program "$asking_ini"
  main="$(window "$main_title")"
  box="$(window Wavelark)"
  shot "$desktop-question-over-main-window" "$(around "$main" "$box")"
  stop_program
  stop_desktop
done

start_desktop openbox

# The tray menu opened while the question waits.
start_program "$asking_ini"
main="$(window "$main_title")"
box="$(window Wavelark)"
read -r ix iy < <(tray_icon)
xdotool mousemove "$ix" "$iy" click 3
sleep 0.5 # the menu opening
read -r bx _ < <(geometry "$box")
shot openbox-tray-menu-while-question-waits "$((screen_w - bx + 10))x$((screen_h - 380))+$((bx - 10))+380"
xdotool key Escape
stop_program

# Options, Source List and Find Stations beside the main window; "---"
# hides them all, the tray's double click brings them back.
start_program "$plain_ini"
main="$(window "$main_title")"
# The Source List last, over the Find Stations window beside which it opens.
for keys in ctrl+o ctrl+f ctrl+l; do
  xdotool windowactivate --sync "$main"
  xdotool key --clearmodifiers "$keys"
done
options="$(window Options)"
list="$(window "Source List")"
find="$(window "Find Stations")"
shot openbox-side-windows "$(around "$main" "$options" "$list" "$find")"
read -r mx my mw mh < <(geometry "$main")
# The "---" button on the caption bar.
xdotool mousemove "$((mx + 372))" "$((my + 82))" click 1
within 5 gone "$main_title"
within 5 gone "Find Stations"
# The button's hint goes a second after it came.
xdotool mousemove 10 10
sleep 1.5
shot openbox-all-hidden-but-tray root
read -r ix iy < <(tray_icon)
xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 80 1
window "$main_title" >/dev/null
window "Find Stations" >/dev/null
shot openbox-all-back-from-tray root
stop_program

# Channel 1 plays the station with the Japanese title, channel 2 the one
# with the emoji title.
start_program "$plain_ini"
main="$(window "$main_title")"
for channel in 1 2; do
  xdotool windowactivate --sync "$main"
  xdotool key --clearmodifiers "ctrl+$channel"
  title="$japanese_title" name=japanese
  [ "$channel" = 2 ] && title="$emoji_title" name=emoji
  within 30 grep -qF "$title" "$work/program/history.txt" || echo "no '$title' heard" >&2
  read -r mx my mw mh < <(geometry "$main")
  shot "openbox-$name-title" "$((mw + 20))x$((mh + 40))+$((mx - 10))+$((my - 30))"
done
stop_program
stop_desktop
