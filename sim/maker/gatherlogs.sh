#!/bin/sh
# The stand-in for the update manager's log-gathering script; generate.py signs it.
echo "gatherlogs.sh: the simulated update manager keeps no logs" >&2
exit 1
