#!/usr/bin/env bash
# The game in a browser. "web.sh build" builds the page into build/web/
# (static files, index.html at its root, for any static server); "web.sh"
# builds it and serves it at http://127.0.0.1:8000/ (PORT changes the port).
# KALVOREN_WEB_DIR puts the page elsewhere; its build files go beside it.
# "web.sh node" builds the same core as a program for Node instead
# (build/web-node/game/kalvoren.js), for the redirected tests.
#
# Needs Emscripten (Debian package emscripten) and npm, which installs the
# terminal (web/package-lock.json pins it and its hash) with npm ci, and
# Debian's python3-fonttools and python3-brotli, which cut the font to the
# game's glyphs (WOFF2) and draw the icons. The server sends the gzip copy
# of a file where the browser takes it (made by Debian's zopfli).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
page="${KALVOREN_WEB_DIR:-$root/build/web}"
wasm_build="$page-wasm"
npm_dir="$page-npm"
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf

case "${1:-serve}" in
  build | serve | node) ;;
  *)
    echo "usage: web.sh [build | node]" >&2
    exit 2
    ;;
esac

tools=(emcmake em++ wasm-opt npm zopfli)
[[ ${1:-} == node ]] && tools=(emcmake em++ node)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || {
    echo "web.sh: $tool is not installed (apt-get install emscripten zopfli, and npm where nodejs does not bring it)" >&2
    exit 1
  }
done
[[ -f $font ]] || {
  echo "web.sh: $font is missing (apt-get install fonts-dejavu-core)" >&2
  exit 1
}
if [[ ${1:-} != node ]] && ! /usr/bin/python3 -c 'import fontTools, brotli' 2>/dev/null; then
  echo "web.sh: the font cannot be cut (apt-get install python3-fonttools python3-brotli)" >&2
  exit 1
fi
# Debian's Emscripten finds its JavaScript modules there, also when the node
# first on PATH is not Debian's.
[[ -d /usr/share/nodejs ]] && export NODE_PATH=/usr/share/nodejs

if [[ ${1:-} == node ]]; then
  wasm_build="$page-node"
  page_option=OFF
else
  page_option=ON
fi
jobs="$(nproc)"
((jobs > 8)) && jobs=8
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
started=$SECONDS
if ! {
  emcmake cmake -S "$root" -B "$wasm_build" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_CXX_FLAGS_MINSIZEREL="-Oz -DNDEBUG" -DBUILD_TESTING=OFF -DKALVOREN_BUILD_BENCHMARKS=OFF -DKALVOREN_WERROR=ON \
    -DKALVOREN_PAGE="$page_option" &&
    cmake --build "$wasm_build" --target kalvoren --parallel "$jobs"
} >"$log" 2>&1; then
  cat "$log" >&2
  echo "web.sh: the build failed" >&2
  exit 1
fi

if [[ ${1:-} == node ]]; then
  echo "web.sh: built $wasm_build/game/kalvoren.js in $((SECONDS - started)) s (run it with node)"
  exit 0
fi

# The terminal, exactly as the lock file names it; no install scripts run.
mkdir -p "$npm_dir"
if ! cmp -s "$root/web/package-lock.json" "$npm_dir/package-lock.json" ||
  [[ ! -f $npm_dir/node_modules/@xterm/xterm/lib/xterm.js ]]; then
  cp "$root/web/package.json" "$root/web/package-lock.json" "$npm_dir/"
  if ! (cd "$npm_dir" && npm ci --ignore-scripts --no-audit --no-fund) >"$log" 2>&1; then
    cat "$log" >&2
    echo "web.sh: npm ci failed" >&2
    exit 1
  fi
fi

rm -rf "$page"
mkdir -p "$page"
cp "$wasm_build"/web/page/{index.html,page.js,page.css,sw.js,kalvoren.webmanifest,kalvoren.js,kalvoren.wasm} "$page/"
cp "$npm_dir/node_modules/@xterm/xterm/lib/xterm.js" \
  "$npm_dir/node_modules/@xterm/xterm/css/xterm.css" \
  "$npm_dir/node_modules/@xterm/xterm/LICENSE" "$page/"
mv "$page/LICENSE" "$page/xterm-LICENSE"
# A lighter page: the module optimised again until it shrinks no more, and
# the page's script without its comments and indents.
wasm-opt -Oz --converge "$page/kalvoren.wasm" -o "$page/kalvoren.wasm"
sed -i -e '/^[[:space:]]*\/\//d' -e 's/^[[:space:]]*//' "$page/page.js"
/usr/bin/python3 "$root/web/subset_font.py" "$font" "$root/screen/cp437.cpp" \
  "$page/KalvorenMono.woff2"
/usr/bin/python3 "$root/web/make_icons.py" "$page/KalvorenMono.woff2" "$page"

# The offline copy: the service worker names this build after its files,
# so that a new build replaces the stored one.
files=(index.html page.js page.css xterm.js xterm.css kalvoren.js kalvoren.wasm
  KalvorenMono.woff2 kalvoren.webmanifest icon.svg icon-192.png icon-512.png)
build_name="$(cd "$page" && cat "${files[@]}" | sha256sum | cut -c1-16)"
listed="'./'"
for file in "${files[@]}"; do listed+=", '$file'"; done
sed -i -e "s/@BUILD@/$build_name/" -e "s|@FILES@|$listed|" "$page/sw.js"
for file in "${files[@]}" sw.js; do
  case $file in *.png | *.woff2) ;; *) zopfli "$page/$file" ;; esac
done
echo "web.sh: built $page in $((SECONDS - started)) s"

if [[ ${1:-serve} == serve ]]; then
  port="${PORT:-8000}"
  echo "web.sh: serving at http://127.0.0.1:$port/ (Ctrl+C stops)"
  exec /usr/bin/python3 "$root/web/serve.py" "$page" "$port"
fi
