# wine for the Windows tests: $WINE, one prefix for the run
# ($KALVOREN_WINEPREFIX: CTest gives each build folder its own; by default
# one in the system's temporary folder), no
# debug messages, and a wineserver that stays between programs.

WINE="${KALVOREN_WINE:-}"
if [[ -z $WINE ]]; then
  WINE="$(command -v wine64 || command -v wine || true)"
  [[ -z $WINE && -x /usr/lib/wine/wine64 ]] && WINE=/usr/lib/wine/wine64
fi
export WINEPREFIX="${KALVOREN_WINEPREFIX:-${TMPDIR:-/tmp}/kalvoren-wine-$(id -u)}"
export WINEDEBUG=-all
# No desktop integration or mono/gecko installers for a test prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Starts the prefix (the first time: creates it) and a wineserver that
# outlives the programs by a minute; false when wine cannot run here.
start_wine() {
  [[ -n $WINE && -x $WINE ]] || return 1
  local server
  server="$(dirname "$(readlink -f "$WINE")")/wineserver"
  [[ -x $server ]] || server="$(command -v wineserver || true)"
  [[ -n $server ]] && "$server" -p60 2>/dev/null
  # A prefix made for the first time answers the second call at the latest.
  "$WINE" cmd /c exit 0 >/dev/null 2>&1 </dev/null ||
    "$WINE" cmd /c exit 0 >/dev/null 2>&1 </dev/null
}
