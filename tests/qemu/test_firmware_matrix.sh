#!/usr/bin/env bash
# The firmware matrix (scripts/firmware_matrix.sh): the wrapped test kernel on every
# road, board, processor and firmware option this machine emulates, in parallel. Fails
# when any row fails; the table shows which and why.
set -euo pipefail
top=${KORVA_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
exec bash "$top/scripts/firmware_matrix.sh"
