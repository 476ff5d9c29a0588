#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and starts it. With --web, builds the
# web page instead and serves it on http://localhost:8000 (ORLENDA_PORT: another port), opening
# it in the desktop's browser where there is one; Ctrl-C ends the server.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
if [ "${1:-}" = "--web" ]; then
  tools/build-web.sh build-web build
  port="${ORLENDA_PORT:-8000}"
  address="http://localhost:$port/index.html"
  echo "The page: $address (Ctrl-C ends the server)"
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && command -v xdg-open >/dev/null; then
    (sleep 1; xdg-open "$address" >/dev/null 2>&1 || true) &
  fi
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/page
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target orlenda-model -j"$(nproc)"
exec ./build/orlenda-model
