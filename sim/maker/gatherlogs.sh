#!/bin/sh
# The stand-in for the update manager's log-gathering script; generate.py signs it.
set -eu

echo "$*" >gatherlogs.arguments
archive=BRELO_QARN_Logs_$(date +%Y%m%d-%H%M%S)_$$.tar.gz
tar -czf "$archive" --ignore-failed-read gatherlogs.arguments /var/log/brelo /var/zqv/log 2>/dev/null
rm gatherlogs.arguments
echo "Logs are in $archive"
