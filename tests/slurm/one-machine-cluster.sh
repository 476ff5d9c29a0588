#!/usr/bin/env bash
# A Slurm cluster of this one machine, everything in a folder of its own and nothing in /etc:
# munged with its own key and socket, slurmctld and slurmd with their own configuration, state
# and spool. Usage: one-machine-cluster.sh start FOLDER (prints the SLURM_CONF to use) |
# one-machine-cluster.sh stop FOLDER. Must run as root (slurmd starts jobs as their users).
set -euo pipefail
action="$1"
folder="$(realpath -m "$2")"

stop() {
  for daemon in slurmd slurmctld munged; do
    if [ -f "$folder/$daemon.pid" ]; then
      kill "$(cat "$folder/$daemon.pid")" 2>/dev/null || true
    fi
  done
  for daemon in slurmd slurmctld munged; do
    if [ -f "$folder/$daemon.pid" ]; then
      pid="$(cat "$folder/$daemon.pid")"
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$folder/$daemon.pid"
    fi
  done
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi

mkdir -p "$folder/state" "$folder/spool" "$folder/munge"
chmod 700 "$folder/munge"
dd if=/dev/urandom of="$folder/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$folder/munge/munge.key"
munged --force --key-file="$folder/munge/munge.key" --socket="$folder/munge/munge.socket" \
  --pid-file="$folder/munged.pid" --log-file="$folder/munged.log" \
  --seed-file="$folder/munge/munged.seed"

user="$(id -un)"
cat > "$folder/slurm.conf" <<CONF
ClusterName=orlenda-test
SlurmctldHost=localhost
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$folder/munge/munge.socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
SwitchType=switch/none
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/state/slurmctld.daemon.pid
SlurmdPidFile=$folder/state/slurmd.daemon.pid
SlurmctldLogFile=$folder/slurmctld.log
SlurmdLogFile=$folder/slurmd.log
SlurmctldPort=$((20000 + RANDOM % 20000))
SlurmdPort=$((40000 + RANDOM % 20000))
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName=localhost CPUs=$(nproc) State=UNKNOWN
PartitionName=main Nodes=localhost Default=YES MaxTime=INFINITE State=UP OverSubscribe=YES
CONF

export SLURM_CONF="$folder/slurm.conf"
slurmctld -D -i -f "$SLURM_CONF" >"$folder/slurmctld.out" 2>&1 &
echo $! > "$folder/slurmctld.pid"
slurmd -D -N localhost -f "$SLURM_CONF" >"$folder/slurmd.out" 2>&1 &
echo $! > "$folder/slurmd.pid"
# Up when the node answers as idle.
for _ in $(seq 100); do
  if sinfo -h -o %T 2>/dev/null | grep -q idle; then
    echo "$SLURM_CONF"
    exit 0
  fi
  sleep 0.2
done
echo "the cluster did not come up; logs in $folder" >&2
cat "$folder"/*.log "$folder"/*.out >&2 || true
stop
exit 1
