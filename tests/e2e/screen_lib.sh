# Helpers of the whole-program tests in GNU screen, a second real terminal
# beside tmux; sourced by tests/e2e/screen_terminal_test.sh after lib.sh.
#
# lib.sh's cases, waits and summary are reused as they are; the functions that
# talk to the terminal (start_game, screen, type_text, press) are replaced by
# ones that drive a GNU screen session:
# - every case has its own socket directory (SCREENDIR) and session name, so
#   parallel runs never meet;
# - screen is started inside `script`, whose pseudo-terminal is set to 80 x 25
#   before screen attaches to it: a session without a display always has an
#   80 x 24 window, and the window takes the size of the display it starts on;
# - keys are sent with `screen -X stuff`, as the bytes GNU screen's own
#   terminal (TERM=screen) sends for them;
# - the screen is read with `screen -X hardcopy`;
# - whatever screen writes to its display is kept in a log, where the bells
#   the program rings can be counted.

# GNU screen is reached as `command screen`: lib.sh's `screen` reads the pane.
unset STY

# `script` (util-linux) gives screen its display.
screen_is_installed() {
  type -P screen >/dev/null && type -P script >/dev/null
}

gscreen() {
  command screen -S "$session" "$@"
}

# The program's cursor, column and row from 1, as screen's window sees it.
cursor_position() {
  gscreen -Q info 2>/dev/null | sed -n 's/^(\([0-9]*\),\([0-9]*\)).*/\1 \2/p'
}

screen_quit() {
  [[ -n ${session:-} ]] && gscreen -X quit >/dev/null 2>&1
  return 0
}

start_game() {
  export SCREENDIR="$case_dir/sockets"
  mkdir -m 700 "$SCREENDIR"
  session="kalvoren-$$-${case_dir##*.}"
  trap screen_quit EXIT

  # After the program ends the wrapper waits for the case to look at the
  # final screen; then it writes 30 numbered lines, which scroll the whole
  # window only when the program left no scroll region behind.
  cat >"$case_dir/wrapper.sh" <<EOF
ulimit -c 0
cd "$case_dir/game"
stty size >"$case_dir/size"
stty -g >"$case_dir/stty-before"
sh -c 'echo \$\$ >"\$0" && exec "\$1"' "$case_dir/pid" "$KALVOREN"
echo \$? >"$case_dir/status.tmp"
stty -g >"$case_dir/stty-after"
mv "$case_dir/status.tmp" "$case_dir/status"
until [ -e "$case_dir/scroll" ]; do sleep 0.1; done
i=1
while [ \$i -lt 30 ]; do printf 'after %d\n' \$i; i=\$((i + 1)); done
printf 'after 30'
exec sleep 100000
EOF
  # No start-up message, UTF-8 windows, no logging, no scrollback, bells
  # passed on to the display as BEL, no flow control eating Ctrl+S/Ctrl+Q.
  # screen holds back the window's output while it shows a message on the
  # display (each hardcopy and question makes one): they show for no time.
  cat >"$case_dir/screenrc" <<'EOF'
startup_message off
msgwait 0
msgminwait 0
defutf8 on
term screen
vbell off
bell_msg ""
deflog off
defscrollback 0
defflow off
altscreen off
hardstatus off
EOF
  # The display's input is a FIFO opened for reading and writing: it never
  # delivers a byte and never ends, so the display stays attached.
  mkfifo "$case_dir/keyboard"
  TERM=vt100 setsid script -qfc \
    "stty rows 25 cols 80 && exec screen -U -c '$case_dir/screenrc' -S '$session' bash --noprofile --norc '$case_dir/wrapper.sh'" \
    "$case_dir/display.log" <>"$case_dir/keyboard" >/dev/null 2>&1 &
  # lib.sh's `fail` shows the window once $socket names a live socket.
  local deadline=$((SECONDS + WAIT_SECONDS))
  until socket="$(compgen -G "$SCREENDIR/*.$session")"; do
    ((SECONDS < deadline)) || fail "GNU screen would not start"
    sleep 0.1
  done
}

# The window as text, blanks at the ends of rows removed. GNU screen 4's
# hardcopy writes each cell's character as its low byte only, whatever the
# encoding; the program writes no control byte to the terminal, so the low
# bytes of the game's glyphs are read back as those glyphs.
screen() {
  local copy="$case_dir/hardcopy"
  rm -f "$copy"
  gscreen -X hardcopy "$copy" >/dev/null 2>&1 || return 1
  # A question is answered only after the commands sent before it are done.
  gscreen -Q info >/dev/null 2>&1 || return 1
  [[ -f $copy ]] || return 1
  LC_ALL=C sed -e 's/\x1a/√/g' -e 's/\x1e/∞/g' -e 's/\x19/∙/g' -e 's/\x93/▓/g' \
    -e 's/ *$//' "$copy"
}

# Sends bytes to the window as typed; a printf format, so "\e[D" is Left.
# screen's command parser would read "\", "^" and "$" itself: they go escaped.
send_bytes() {
  local bytes
  bytes="$(printf -- "$1"; printf x)"
  bytes="${bytes%x}"
  bytes="$(sed -e 's/[\\^$]/\\&/g' <<<"$bytes")"
  gscreen -X stuff "$bytes" >/dev/null 2>&1 || fail "screen would not take the keys $1"
}

type_text() {
  send_bytes "$(sed 's/[\\%]/&&/g' <<<"$1")"
}

# Keys by name, as GNU screen's terminal sends them.
declare -A screen_keys=(
  [Enter]='\r' [BSpace]='\177' [C-h]='\010' [Escape]='\033' [C-c]='\003' [C-u]='\025'
  [Left]='\033[D' [Left-app]='\033OD' [Right]='\033[C' [Right-app]='\033OC'
  [Up]='\033[A' [Up-app]='\033OA'
  [Home]='\033[1~' [End]='\033[4~' [DC]='\033[3~' [IC]='\033[2~'
  [C-Left]='\033[1;5D' [C-Left-old]='\033[5D' [C-Left-ss3]='\033O5D' [C-Left-rxvt]='\033Od'
  [C-Right]='\033[1;5C' [C-Right-old]='\033[5C'
  [F1]='\033OP' [F5]='\033[15~'
)

press() {
  local key
  for key in "$@"; do
    if [[ -n ${screen_keys[$key]:-} ]]; then
      send_bytes "${screen_keys[$key]}"
    else
      type_text "$key"
    fi
  done
}

# The bells that reached screen's display so far.
bell_count() {
  LC_ALL=C tr -cd '\a' <"$case_dir/display.log" | wc -c
}

# How often a character was written to screen's display so far.
display_count() {
  LC_ALL=C tr -cd "$1" <"$case_dir/display.log" | wc -c
}

# Presses keys, then a marker character, and waits until the display shows
# the marker: whatever the keys made the program write, a bell included,
# is on the display by then.
press_then_mark() {
  local marker="$1" before
  shift
  before="$(display_count "$marker")"
  press "$@" "$marker"
  wait_until "'$marker' on screen's display" display_count_above "$marker" "$before"
}

display_count_above() {
  (($(display_count "$1") > $2))
}

# After the program the window's terminal is as the shell left it: the same
# terminal settings, and 30 lines written by the shell scroll all 25 rows.
expect_terminal_restored() {
  local before after
  before="$(cat "$case_dir/stty-before")"
  after="$(cat "$case_dir/stty-after")"
  [[ $before == "$after" ]] || fail "terminal settings not restored: before $before, after $after"
  touch "$case_dir/scroll"
  wait_until "the shell's lines after the end" window_scrolled_whole
}

window_scrolled_whole() {
  local rows
  mapfile -t rows < <(screen)
  [[ ${rows[23]:-} != "after 30" ]] ||
    fail "the shell's lines scrolled rows 1 to 24 only: a scroll region was left behind"
  [[ ${rows[24]:-} == "after 30" ]] || return 1
  [[ ${rows[0]} == "after 6" ]] ||
    fail "the shell's lines did not scroll the whole window: row 1 is '${rows[0]}', row 25 '${rows[24]}'"
}
