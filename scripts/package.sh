#!/usr/bin/env bash
# Builds the Debian package from the default build and checks it: lintian
# (no errors), the desktop entry, the man pages. With --install (CI, as root)
# it then installs the package on this machine and checks what a user gets:
# velmar-cli from PATH, its man page, the capability on the helper alone, and
# the helper's end-to-end test as an unprivileged user.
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
dpkg-deb -f "$deb" Depends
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

[ "${1:-}" = --install ] || exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --reinstall "./$deb" >/dev/null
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
