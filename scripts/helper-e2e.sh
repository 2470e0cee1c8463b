#!/usr/bin/env bash
# velmar-cli's scan and save through velmar-io as unprivileged users, over
# emulated drives. As root: builds the end-to-end test and the test build of
# the helper and lays them out as the package lays out the real helper: the
# helper setgid to a group without members (velmar-e2e-disk) with
# CAP_SYS_RAWIO (setcap, last), in a folder 0750 root:velmar-e2e that only
# the group velmar-e2e may enter; block nodes made with mknod,
# root:velmar-e2e-disk 0640, stand for the bridges' disks. Then, as the user
# velmar-e2e (a member of velmar-e2e), the test checks that it runs without
# the capability, that the user cannot open the nodes and the helper can,
# that every bridge command went through the helpers, that each held
# CAP_SYS_RAWIO alone with no-new-privs, and that with 16 drives at once and
# one stalled every other drive finished before the stalled one's first 10 s
# time-out ended. As velmar-e2e-out (no member) it checks that the helper is
# refused with a message naming the group.
#   bash scripts/helper-e2e.sh [BUILD_FOLDER]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
if [ "$(id -u)" -ne 0 ]; then
  echo "helper-e2e.sh: run as root: it gives a capability and runs the test as other users" >&2
  exit 1
fi
cmake --build "$build" --target helper_end_to_end_tests velmar-io-emulated
user=velmar-e2e outsider=velmar-e2e-out group=velmar-e2e diskgroup=velmar-e2e-disk
getent group "$group" >/dev/null || groupadd --system "$group"
getent group "$diskgroup" >/dev/null || groupadd --system "$diskgroup"
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin -g "$group" "$user"
id "$outsider" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin -U "$outsider"
id -nG "$user" | tr ' ' '\n' | grep -qx "$group" || usermod -a -G "$group" "$user"
if id -nG "$outsider" | tr ' ' '\n' | grep -qx "$group"; then
  echo "helper-e2e.sh: $outsider must not be in $group" >&2
  exit 1
fi
[ -z "$(getent group "$diskgroup" | cut -d: -f4)" ] || { echo "helper-e2e.sh: $diskgroup must have no members" >&2; exit 1; }
# Not under /tmp: a file capability counts for nothing on a nosuid mount.
folder=$(mktemp -d /var/tmp/velmar-e2e.XXXXXX)
trap 'rm -rf "$folder"' EXIT
chmod 755 "$folder"
install -m 755 "$build/tests/helper/helper_end_to_end_tests" "$folder/"
helpers=$folder/libexec
install -d -m 750 -o root -g "$group" "$helpers"
helper=$helpers/velmar-io-emulated
install -m 755 "$build/tests/helper/velmar-io-emulated" "$helper"
chown root:"$diskgroup" "$helper"
chmod 2755 "$helper"
setcap cap_sys_rawio+ep "$helper"  # last: a change of owner drops it
getcap "$helper"
stat -c '%n %U:%G %a' "$helpers" "$helper"
# The bridges' disks as installed: root:<memberless group> 0640. Major 240 is
# for local use: opening a node passes the permission check, then finds no
# driver (ENXIO), which the test build of the helper takes as "may open".
nodes=$folder/nodes
install -d -m 755 "$nodes"
for letter in a b c d e f g h i j k l m n o p q r s t u v w x y z; do
  mknod -m 0640 "$nodes/sd$letter" b 240 $(( $(printf '%d' "'$letter") - 97 ))
  chown root:"$diskgroup" "$nodes/sd$letter"
done
stat -c '%n %U:%G %a %F' "$nodes/sda"
if su "$user" -s /bin/sh -c "exec 3< '$nodes/sda'" 2>/dev/null; then
  echo "helper-e2e.sh: $user could open $nodes/sda itself" >&2
  exit 1
fi
echo "$user cannot open $nodes/sda itself"
su "$user" -s /bin/sh -c "cd /tmp && VELMAR_E2E_UNPRIVILEGED=1 VELMAR_IO_UNDER_TEST='$helper' \
  VELMAR_E2E_NODES='$nodes' '$folder/helper_end_to_end_tests' --gtest_filter='-*OutsideTheGroup*'"
su "$outsider" -s /bin/sh -c "cd /tmp && VELMAR_E2E_UNPRIVILEGED=1 VELMAR_IO_UNDER_TEST='$helper' \
  VELMAR_E2E_OUTSIDER_GROUP='$group' '$folder/helper_end_to_end_tests' --gtest_filter='*OutsideTheGroup*'"
