#!/usr/bin/env bash
# Run by scripts/demo beside the daemon (see DEMO_DURING there): what a busy
# hour of a hosting server does to it, in a few minutes of a 5 s interval.
# Customers' zones arrive, the controller fails for a while, most zones go at
# once, an include goes missing while zones are removed, and it comes back.
set -euo pipefail
conf=$DEMO_NAMED_DIR/conf.d/shop.conf
zones=$DEMO_NAMED_DIR/zones

controller() {  # control path, JSON body
  curl -sf --cacert "$DEMO_CA" -H "Authorization: $DEMO_TOKEN" -d "$2" "https://$DEMO_CONTROLLER/_mock/$1" >/dev/null
}
add_zones() {  # first, last
  local i
  for i in $(seq "$1" "$2"); do
    printf '$TTL 300\n@ IN SOA ns1 hostmaster 1 3600 600 86400 300\n  IN NS ns1\nns1 IN A 127.0.0.1\n' \
      >"$zones/customer$i.example.zone"
    printf 'zone "customer%s.example" { type primary; file "%s"; };\n' "$i" "$zones/customer$i.example.zone" >>"$conf"
  done
  rndc reconfig >/dev/null 2>&1 || true
}
keep_zones() {  # lines of shop.conf kept (regular expression)
  grep -E "$1" "$conf" >"$conf.new" || true
  mv "$conf.new" "$conf"
  rndc reconfig >/dev/null 2>&1 || true
}
at() {  # seconds since the start
  sleep $(($1 - SECONDS > 0 ? $1 - SECONDS : 0))
}

at 30
add_zones 1 120
at 55
add_zones 121 300
# The controller answers slowly, then refuses heartbeats, then fails.
at 80
controller state '{"latency_ms": 1500}'
at 100
controller state '{"latency_ms": 0}'
controller script '{"path": "/api/last_seen", "status": 401, "times": 4}'
at 130
controller script '{"path": "/api/last_seen", "status": 503, "times": 5}'
# Most customers leave at once: held for three ticks, then reported.
at 175
keep_zones 'shop\.example|customer([0-9]|[0-9][0-9])\.example'
# An include goes missing: the listing is incomplete and removals wait.
at 215
sed -i "\|include \"$conf\";|a\\    include \"$DEMO_NAMED_DIR/conf.d/moved.conf\";" "$DEMO_NAMED_DIR/named.conf"
keep_zones 'shop\.example|customer([0-9]|[1-7][0-9])\.example'
at 255
sed -i "/conf.d\/moved.conf/d" "$DEMO_NAMED_DIR/named.conf"
