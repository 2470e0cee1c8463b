#!/usr/bin/env bash
# Runs a command beside a PostgreSQL server of its own: a fresh cluster in a
# temporary folder, reached only through a socket in that folder (no TCP),
# with trust authentication and no password anywhere. initdb refuses root, so
# as root the server runs as the unprivileged user nobody, who owns the
# folder. The command finds the server in VELMAR_TEST_POSTGRES_URL; the server
# is stopped and the folder removed whatever happens.
set -u
bin=/usr/lib/postgresql/15/bin
if [ ! -x "$bin/initdb" ]; then
  echo "with_postgres.sh: $bin/initdb is missing (Debian package postgresql-15)" >&2
  exit 1
fi
dir=$(mktemp -d /tmp/velmar-pg.XXXXXX)
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  chown nobody: "$dir"
  as=(runuser -u nobody --)
else
  user=$(id -un)
  as=()
fi
stop() {
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop > /dev/null 2>&1
  rm -rf "$dir"
}
trap stop EXIT
if ! "${as[@]}" "$bin/initdb" -D "$dir/data" -A trust -U "$user" -E UTF8 --locale=C -N > "$dir/initdb.log" 2>&1; then
  cat "$dir/initdb.log" >&2
  exit 1
fi
# -w: pg_ctl returns once the server accepts connections.
if ! "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -o "-k $dir -c listen_addresses='' -c fsync=off" -l "$dir/server.log" -w \
  start > /dev/null; then
  cat "$dir/server.log" >&2
  exit 1
fi
export VELMAR_TEST_POSTGRES_URL="postgresql:///postgres?host=$dir&user=$user"
"$@"
