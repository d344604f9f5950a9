# Sourced by the installation scripts: sudo unless root, apt-get without questions, and the
# options of every apt-get install. .ci/run sets ORVANE_DISPOSABLE_MACHINE=1: a CI machine is
# thrown away after the run, so dpkg need not sync every file it unpacks to disk (a sixth of a
# fresh machine's installation time).
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
apt_options=(-y --no-install-recommends)
if [ "${ORVANE_DISPOSABLE_MACHINE:-}" = 1 ]; then apt_options+=(-o Dpkg::Options::=--force-unsafe-io); fi
