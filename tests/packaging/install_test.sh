#!/usr/bin/env bash
# Builds the package with scripts/package and installs it into a throwaway
# copy of this machine's root: an overlay over / in a private mount namespace,
# whose changes live in a tmpfs that goes away with the namespace. There it
# runs the installed program, checks the unit and the rotation file, checks
# that the service is enabled only once a token is configured, and removes
# and purges the package, after which nothing of it may be left.
#
#   install_test.sh <source dir>
set -euo pipefail
top=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi

work=$(mktemp -d /tmp/vodarurer-install-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
deb=$("$top/scripts/package" "$work" | tail -n 1)
[ -f "$deb" ] || { echo "scripts/package made no package"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)

exec unshare --mount --propagation private bash -euo pipefail -s "$work" "$deb" "$version" <<'INNER'
work=$1 deb=$2 version=$3
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$work/layers"
mount -t tmpfs tmpfs "$work/layers"
mkdir "$work/layers/upper" "$work/layers/work" "$work/layers/root"
upper=$work/layers/upper
root=$work/layers/root
mount -t overlay overlay -o "lowerdir=/,upperdir=$upper,workdir=$work/layers/work" "$root"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount -t tmpfs tmpfs "$root/run"
mount -t tmpfs tmpfs "$root/tmp"
cp "$deb" "$root/tmp/"
pkg=/tmp/$(basename "$deb")
in_root() { chroot "$root" env -u INVOCATION_ID -u NOTIFY_SOCKET PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

wants=/etc/systemd/system/multi-user.target.wants/vodarurer.service
mkdir -p "$root/var/lib/prometheus/node-exporter"

# What dpkg and the triggers of other packages keep for themselves, and the
# node exporter's directory that this test made.
not_ours='^(var/lib/dpkg|var/log/dpkg\.log|var/cache/man|var/cache/debconf|var/lib/prometheus)(/|$)'
# Entries of the overlay's upper layer that are not the host's: files and
# links it does not have, and whiteouts (something of the host deleted).
leftovers() {
  (cd "$upper" && find . -mindepth 1 | sed 's|^\./||') | grep -Ev "$not_ours" | while read -r p; do
    if [ -c "$upper/$p" ] && [ "$(stat -c %t:%T "$upper/$p")" = "0:0" ]; then
      echo "deleted: /$p"
    elif [ -d "$upper/$p" ] && [ -d "/$p" ] && [ ! -L "/$p" ]; then
      :
    elif [ ! -e "/$p" ] && [ ! -L "/$p" ]; then
      echo "left: /$p"
    elif ! cmp -s "$upper/$p" "/$p"; then
      echo "changed: /$p"
    fi
  done
}
[ -z "$(leftovers)" ] || fail "the throwaway root changed before the test: $(leftovers)"

# --- installed without a configuration: in place, not enabled -------------
out=$(in_root dpkg -i "$pkg" 2>&1) || fail "dpkg -i: $out"
grep -q "set controller_url and token in /etc/vodarurer.conf" <<<"$out" || fail "no hint to configure: $out"
[ ! -e "$root$wants" ] || fail "enabled without a token"
for f in /usr/sbin/vodarurer /lib/systemd/system/vodarurer.service /etc/logrotate.d/vodarurer \
  /usr/share/man/man8/vodarurer.8.gz /usr/share/doc/vodarurer/examples/vodarurer.conf.example \
  /usr/share/vodarurer/vodarurer-alerts.yml /usr/share/vodarurer/vodarurer-dashboard.json; do
  [ -f "$root$f" ] || fail "$f not installed"
done
out=$(in_root promtool check rules /usr/share/vodarurer/vodarurer-alerts.yml 2>&1) || fail "promtool: $out"
# Without a daemon's status file the check is UNKNOWN, for any user.
out=$(in_root setpriv --reuid=65534 --regid=65534 --clear-groups vodarurer status --check) && rc=0 || rc=$?
[ "$rc" = 3 ] && [[ "$out" == "VODARURER UNKNOWN - status file unreadable: "* ]] ||
  fail "installed vodarurer status --check exited $rc: $out"

line=$(in_root vodarurer -version)
[[ "$line" =~ ^vodarurer\ ${version//./\\.}\ \(built\ [0-9T:-]+,\ commit\ [0-9a-f]{7}\)$ ]] ||
  fail "installed vodarurer -version printed: $line"
out=$(in_root systemd-analyze verify /lib/systemd/system/vodarurer.service 2>&1) || fail "systemd-analyze verify: $out"
out=$(in_root logrotate -d /etc/logrotate.d/vodarurer 2>&1) || fail "logrotate -d: $out"
! grep -qi '^error' <<<"$out" || fail "logrotate -d: $out"
out=$(in_root sh -c 'zcat /usr/share/man/man8/vodarurer.8.gz | groff -ww -man -z' 2>&1) || fail "groff: $out"
[ -z "$out" ] || fail "the installed manual page warns: $out"

out=$(in_root dpkg --purge vodarurer 2>&1) || fail "dpkg --purge: $out"
[ -z "$(leftovers)" ] || fail "left behind after purge: $(leftovers)"

# --- installed with a token: enabled; purge takes the daemon's files along --
printf 'controller_url=controller.example.net\ntoken=s3cret\n' >"$root/etc/vodarurer.conf"
out=$(in_root dpkg -i "$pkg" 2>&1) || fail "dpkg -i with a token: $out"
[ -L "$root$wants" ] || fail "not enabled with a token configured: $out"
out=$(in_root dpkg -i "$pkg" 2>&1) || fail "reinstall: $out"
[ -L "$root$wants" ] || fail "no longer enabled after a reinstall"

for f in /var/log/vodarurer.log /var/log/vodarurer.log.1 /var/log/vodarurer.log.2.gz /run/vodarurer.lock \
  /run/gridmoor/vodarurer-status.json /var/lib/prometheus/node-exporter/vodarurer.prom; do
  mkdir -p "$(dirname "$root$f")"
  echo written by the daemon >"$root$f"
done
out=$(in_root dpkg --remove vodarurer 2>&1) || fail "dpkg --remove: $out"
[ -f "$root/var/log/vodarurer.log" ] || fail "remove (without purge) took the log"
out=$(in_root dpkg --purge vodarurer 2>&1) || fail "dpkg --purge: $out"
for f in /run/vodarurer.lock /run/gridmoor; do
  [ ! -e "$root$f" ] || fail "$f left behind after purge"
done
rm "$root/etc/vodarurer.conf"  # the administrator's, kept on purge
[ -z "$(leftovers)" ] || fail "left behind after purge: $(leftovers)"
echo "package $version: installed, ran, enabled only with a token, purged without a trace"
INNER
