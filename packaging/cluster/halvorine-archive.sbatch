#!/bin/sh
# One shard of the archive per task of a Slurm job array:  sbatch halvorine-archive.sbatch
# The archive, props.csv, out/ and reports/ lie on a file system that every node sees at /srv;
# out/ and reports/ exist. Task ids count from 1. Submitted again, it resumes.
#SBATCH --job-name=halvorine-archive
#SBATCH --array=1-16
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=4
#SBATCH --output=/srv/reports/slurm-%A_%a.log
exec halvorine-batch --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" --jobs "$SLURM_CPUS_PER_TASK" \
  --from-csv /srv/props.csv -o /srv/out --base /srv/archive --skip-existing \
  --report "/srv/reports/shard-$SLURM_ARRAY_TASK_ID.jsonl"
