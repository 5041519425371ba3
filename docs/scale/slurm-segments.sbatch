#!/usr/bin/env bash
# A Slurm job array: each task renders one segment of a clip with parvane-cli, on whichever
# node Slurm gives it; the folder must be one that every node sees (docs/scale.md).
#
#   jobs=$(sbatch --parsable docs/scale/slurm-segments.sbatch SETTINGS.txt IN.y4m PARTS/)
#   sbatch --dependency=afterok:${jobs%%;*} --wrap \
#       "docs/scale/join-segments.sh OUT.y4m PARTS/part-*.y4m"
#
# --array gives the segments (0-7 is eight of them); each task takes its share of the
# clip's frames by its index and the count of tasks, and its threads by the processors that
# Slurm gives it (the affinity mask).
#SBATCH --job-name=parvane
#SBATCH --array=0-7
#SBATCH --cpus-per-task=4
#SBATCH --output=parvane-%A_%a.log
set -euo pipefail
settings=$1 in=$2 parts=$3
mkdir -p "$parts"
"${PARVANE_CLI:-parvane-cli}" apply --quiet --settings "$settings" \
    --frames "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
    "$in" "$parts/part-$(printf %04d "$SLURM_ARRAY_TASK_ID").y4m"
