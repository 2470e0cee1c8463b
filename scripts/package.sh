#!/usr/bin/env bash
# Builds the Debian package from the default build and checks it: lintian
# (no errors), the desktop entry, the man pages. With --install (CI, as root)
# it then installs the package on this machine and checks what a user gets:
# velmar-cli from PATH, its man page, the capability on the helper alone, the
# helper's group and mode and its folder's, the shared lock made by root, the
# helper's end-to-end test as unprivileged users, and a purge that leaves no
# override behind.
#   bash scripts/package.sh [--install]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh package
cmake --preset default >/dev/null
# The programs and the compressed pages only: the tests need not be built for this.
cmake --build --preset default --target velmar-cli velmar velmar-io velmar_install_files
rm -f build/default/velmar_*.deb
(cd build/default && cpack -G DEB >/dev/null)
deb=$(ls build/default/velmar_*_amd64.deb)
echo "$deb: $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends"
# The history's two databases: SQLite and libpq.
for library in libsqlite3-0 libpq5; do
  grep -q "\b$library\b" <<< "$depends" || { echo "$deb does not depend on $library" >&2; exit 1; }
done
if ! report=$(lintian --fail-on error "$deb" 2>&1); then
  echo "$report" >&2
  echo "lintian found errors in $deb" >&2
  exit 1
fi
echo "$report" | grep -v '^running with root privileges' || true
desktop-file-validate packaging/velmar.desktop
for page in velmar velmar-cli; do
  # groff's warnings (a bad request, a line it cannot break) fail the page.
  warnings=$(MANWIDTH=80 man --warnings -l "build/default/install/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "man $page: $warnings" >&2; exit 1; }
done
echo "lintian, desktop-file-validate and man -l: no errors"

# No group but the memberless velmar-disk gets the bridges' disks.
rules=packaging/60-velmar.rules
[ "$(grep -o 'GROUP:*=*"[^"]*"' "$rules" | sort -u)" = 'GROUP:="velmar-disk"' ] &&
  [ "$(grep -o 'MODE:*=*"[^"]*"' "$rules" | sort -u)" = 'MODE:="0640"' ] ||
  { echo "$rules gives the disks to another group or mode than velmar-disk 0640" >&2; exit 1; }
# The package's own files root:root 0755 (0644 for the rest); the rights come from postinst.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' ||
  { echo "$deb holds files not owned by root:root" >&2; exit 1; }

[ "${1:-}" = --install ] || exit 0
export DEBIAN_FRONTEND=noninteractive
lock=/run/lock/JMUSBAcess
# A lock file someone else made before the package came: the package replaces it.
rm -f "$lock"
install -m 666 -o nobody /dev/null "$lock"
apt-get install -y --reinstall "./$deb" >/dev/null
[ "$(stat -c '%U:%G %a' "$lock")" = "root:velmar 660" ] ||
  { echo "$lock is $(stat -c '%U:%G %a' "$lock"), not root:velmar 660" >&2; exit 1; }
helper=/usr/libexec/velmar/velmar-io
[ "$(stat -c '%U:%G %a' "$helper")" = "root:velmar-disk 2755" ] &&
  [ "$(stat -c '%U:%G %a' "$(dirname "$helper")")" = "root:velmar 750" ] ||
  { echo "$helper and its folder are not root:velmar-disk 2755 and root:velmar 0750" >&2; exit 1; }
[ -z "$(getent group velmar-disk | cut -d: -f4)" ] || { echo "the group velmar-disk has members" >&2; exit 1; }
stat -c '%n %U:%G %a' "$lock" "$helper" "$(dirname "$helper")"
command -v velmar-cli
velmar-cli --simulate scan | diff -u tests/fixtures/scan_builtin.txt -
man -w velmar-cli
# The capability on the helper, and on nothing else the package installed.
capabilities=$(dpkg -L velmar | while read -r file; do [ -f "$file" ] && getcap "$file"; done)
echo "$capabilities"
[ "$capabilities" = "/usr/libexec/velmar/velmar-io cap_sys_rawio=ep" ] ||
  { echo "the capability is not on velmar-io alone" >&2; exit 1; }
getent group velmar >/dev/null || { echo "the package made no group velmar" >&2; exit 1; }
bash scripts/helper-e2e.sh
# A purge takes the overrides with it; then the package goes back on.
apt-get purge -y velmar >/dev/null
if dpkg-statoverride --list | grep -q velmar; then
  echo "the purge left overrides: $(dpkg-statoverride --list | grep velmar)" >&2
  exit 1
fi
apt-get install -y "./$deb" >/dev/null
echo "installed, checked, purged (no overrides left) and installed again"
