#!/bin/sh
# Packs the update manager's logs into an archive in the current directory, and prints its name.
# Qarn runs this copy when the update manager's own script is not at hand.
#
# usage: gatherlogs.sh [--debuglogdir DIR] [-qarnlogs]
set -eu

debug_log_dir=
with_qarn_logs=false
while [ $# -gt 0 ]; do
    case $1 in
    --debuglogdir)
        debug_log_dir=${2:?--debuglogdir needs a directory}
        shift
        ;;
    -qarnlogs) with_qarn_logs=true ;;
    *)
        echo "usage: gatherlogs.sh [--debuglogdir DIR] [-qarnlogs]" >&2
        exit 2
        ;;
    esac
    shift
done

for path in /var/log/brelo /var/zqv/log /var/gorv/Component.log "$debug_log_dir"; do
    if [ -e "$path" ]; then set -- "$@" "$path"; fi
done
if $with_qarn_logs; then
    # Only the logs: the work tree also holds the stored credentials and their key.
    for path in /var/tmp/qarn/*.log; do
        if [ -f "$path" ]; then set -- "$@" "$path"; fi
    done
fi
if [ $# -eq 0 ]; then
    echo "There are no logs to gather." >&2
    exit 1
fi

archive=BRELO_QARN_Logs_$(date +%Y%m%d-%H%M%S)_$$.tar.gz
umask 077
# tar also complains of a log that grew while it was read, so the archive itself is what counts.
if ! tar -czf "$archive" "$@" && ! tar -tzf "$archive" >/dev/null; then
    rm -f "$archive"
    exit 1
fi
echo "The logs are in $archive"
