#!/bin/sh
# Desktops offer to run this when the stick is plugged in: it starts the
# launcher that lies beside it.
here=$(dirname "$0")
exec "$here/pellisto" "$@"
