#!/usr/bin/env bash
# Prints the settings of src/base/RunSettings.def as a Markdown table
# (name, type, default, meaning): the table in README.md is this output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec cmake -DSETTINGS_DEF="$root/src/base/RunSettings.def" -P "$root/doc/settings-table.cmake"
