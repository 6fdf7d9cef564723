# The places each family's packages give the unit, sourced by debian/rules'
# helper and the rpm build: the DNS servers' units to start after, and what
# of their configuration the daemon may change. On EL, named.conf lives in
# /etc itself: only the file is writable (the daemon then rewrites it in
# place), never /etc.
layout_values() {  # debian | el
  case $1 in
    debian)
      SERVER_UNITS="named.service bind9.service pdns.service"
      SERVER_PATHS="-/etc/bind -/etc/powerdns -/var/lib/powerdns"
      ;;
    el)
      SERVER_UNITS="named.service named-chroot.service pdns.service"
      SERVER_PATHS="-/etc/named.conf -/etc/named -/etc/pdns -/var/lib/pdns"
      ;;
    *) return 1 ;;
  esac
}

# The unit for the family, from the template.
render_unit() {  # family template output
  layout_values "$1" || return 1
  sed -e "s|@SERVER_UNITS@|$SERVER_UNITS|" -e "s|@SERVER_PATHS@|$SERVER_PATHS|" "$2" >"$3"
}
