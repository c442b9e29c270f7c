#!/bin/sh
# The road of one job, shown and checked: a repeating job and a one-time job are built from an
# agent setting and installed (job file and crontab line); then the command of each crontab line
# runs as cron would run it, and the job files and the crontab are shown and checked.
#
#   road.sh INSTALL_JOB SCHEDULE
#
# Everything happens in a temporary installation directory with a file-backed crontab.
set -eu
install_job=$1
schedule=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dir=$tmp/agent
mkdir -p "$dir/bin" "$dir/var"
# Installed as a link, as packages often do: the line keeps naming the link.
ln -s "$schedule" "$dir/bin/schedule"
export AGENTMODEL_CRONTAB_FILE="$tmp/crontab"
printf '# kept: a line of the host\n@reboot /usr/bin/true\n' > "$AGENTMODEL_CRONTAB_FILE"

fail() { echo "FAILED: $*" >&2; exit 1; }
show() { printf '\n== %s\n' "$1"; cat "$2"; echo; }

# A setting whose start lies an hour back, repeating every 2 hours, and one that runs once.
start=$(( $(date +%s) - 3600 ))
cat > "$tmp/setting.json" <<JSON
{
    "type": "Inventory",
    "name": "demo",
    "options": {
        "Demo_Timed_StartDate": "$start",
        "Demo_Timed_FrequencyEnabled": "true",
        "Demo_Timed_FrequencyType": "1",
        "Demo_Timed_FrequencyValue": "2",
        "Once_Timed_StartDate": "$start"
    }
}
JSON
show "agent setting" "$tmp/setting.json"

"$install_job" "$dir" "$tmp/setting.json" Demo inventory 'uname -s; echo "disk almost full" >&2; exit 3'
"$install_job" "$dir" "$tmp/setting.json" Once once 'echo ran once'
show "crontab after installing" "$AGENTMODEL_CRONTAB_FILE"

inventory_line="*/5 * * * * $dir/bin/schedule -j $dir/var/inventory.json"
once_line="* * * * * $dir/bin/schedule -j $dir/var/once.json"
grep -qxF "$inventory_line" "$AGENTMODEL_CRONTAB_FILE" || fail "no line: $inventory_line"
grep -qxF "$once_line" "$AGENTMODEL_CRONTAB_FILE" || fail "no line: $once_line"
show "job file of inventory, as installed" "$dir/var/inventory.json"
before=$(grep -A3 '"startDate"' "$dir/var/inventory.json")

# What cron would run: the command field of each line.
for line in "$inventory_line" "$once_line"; do
    printf '\n== cron runs: %s\n' "${line#* * * * * }"
    sh -c "${line#* * * * * }"
done

show "job file of inventory, after its run" "$dir/var/inventory.json"
show "crontab after the runs" "$AGENTMODEL_CRONTAB_FILE"

grep -qF "Return Code: 3, stderr: 'disk almost full" "$dir/var/inventory.json" ||
    fail "no status line in the inventory job"
grep -qF "Return Code: 0, stderr: ''" "$dir/var/once.json" || fail "no status line in the once job"
[ "$(grep -A3 '"startDate"' "$dir/var/inventory.json")" != "$before" ] ||
    fail "the start date of the repeating job did not move"
grep -qxF "$inventory_line" "$AGENTMODEL_CRONTAB_FILE" || fail "the repeating job lost its line"
! grep -qF "once.json" "$AGENTMODEL_CRONTAB_FILE" || fail "the one-time job kept its line"
grep -qxF '# kept: a line of the host' "$AGENTMODEL_CRONTAB_FILE" || fail "a host line was lost"
grep -qxF '@reboot /usr/bin/true' "$AGENTMODEL_CRONTAB_FILE" || fail "a host line was lost"
printf '\nThe road of one job: all checks passed.\n'
