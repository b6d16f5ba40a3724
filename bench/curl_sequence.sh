#!/bin/sh
# curl_sequence.sh TIMES URL[|HEADER]... : fetches each address in turn with the curl tool, as
# conncheck does (no user agent, the header where given, redirects followed, cacert.pem from the
# working directory), and appends each transfer's total time in seconds to TIMES.
times=$1
shift
: >"$times"
for entry in "$@"; do
  url=${entry%%|*}
  if [ "$url" != "$entry" ]; then
    curl -s -L -o /dev/null --cacert cacert.pem -H 'User-Agent:' -H "${entry#*|}" -w '%{time_total}\n' "$url" >>"$times"
  else
    curl -s -L -o /dev/null --cacert cacert.pem -H 'User-Agent:' -w '%{time_total}\n' "$url" >>"$times"
  fi
done
