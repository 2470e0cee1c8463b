#!/usr/bin/env bash
# velmar-cli's scan and save through velmar-io as an unprivileged user, over
# emulated drives. As root: builds the end-to-end test and the test build of
# the helper, copies both into a folder of their own, gives that helper
# CAP_SYS_RAWIO with setcap (as the package gives the real one) and runs the
# test as the user velmar-e2e (made when missing). The test then checks that
# it runs without the capability, that every bridge command went through the
# helper, and that the helper held CAP_SYS_RAWIO alone with no-new-privs.
#   bash scripts/helper-e2e.sh [BUILD_FOLDER]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
if [ "$(id -u)" -ne 0 ]; then
  echo "helper-e2e.sh: run as root: it gives a capability and runs the test as another user" >&2
  exit 1
fi
cmake --build "$build" --target helper_end_to_end_tests velmar-io-emulated
user=velmar-e2e
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
# Not under /tmp: a file capability counts for nothing on a nosuid mount.
folder=$(mktemp -d /var/tmp/velmar-e2e.XXXXXX)
trap 'rm -rf "$folder"' EXIT
install -m 755 "$build/tests/helper/helper_end_to_end_tests" "$build/tests/helper/velmar-io-emulated" "$folder/"
chmod 755 "$folder"
setcap cap_sys_rawio+ep "$folder/velmar-io-emulated"
getcap "$folder/velmar-io-emulated"
su "$user" -s /bin/sh -c "cd /tmp && VELMAR_E2E_UNPRIVILEGED=1 VELMAR_IO_UNDER_TEST='$folder/velmar-io-emulated' \
  '$folder/helper_end_to_end_tests'"
