#!/bin/sh
# The Wine server of the build's prefix through a test run:
#   wine-test-server.sh start WINE_RUN PREFIX   makes the prefix (wine-prefix-setup.sh) and
#                                               keeps its server up
#   wine-test-server.sh stop WINE_RUN PREFIX    ends it, after the last test
# Left to itself the server ends three seconds after the last program of the prefix, and a
# program that starts as it ends finds no server ("wine client error: ... Connection reset
# by peer") and never runs. Kept up, it never ends under a test. Only these two end a
# server, before the first test and after the last: scripts that tests run make the prefix
# too (wine-prefix-setup.sh), and end none.
set -e
wine_run="$2"
prefix="$3"

# Ends the prefix's server, if one runs, and waits until it has gone.
end_server() {
    WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w </dev/null >/dev/null 2>&1 || true
}

case "$1" in
start)
    # Before any test of the run: a server left by a run that was stopped goes first.
    end_server
    sh "$(dirname "$0")/wine-prefix-setup.sh" "$wine_run" "$prefix"
    WINEPREFIX="$prefix" wineserver -p600 </dev/null >/dev/null 2>&1
    # The first program starts Wine's services and desktop, with /dev/null for their
    # standard handles, as wine-run does.
    "$wine_run" cmd /c exit </dev/null >/dev/null 2>&1 || true
    ;;
stop)
    end_server
    ;;
*)
    echo "usage: wine-test-server.sh start|stop WINE_RUN PREFIX" >&2
    exit 2
    ;;
esac
