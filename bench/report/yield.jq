# The yield report's counts in jq, for report_bench to time beside ulvo-flash --report: the same
# period, grouping (by port) and rules, over the same records (fed through zcat -f).
# Times: the bench's records carry the offset +00:00, so the first 19 characters with "Z" are
# the UTC time; the milliseconds follow the point.
# jq 1.6 copies a nested object or array on every update (.[$g].units[$u] |= ...), which is
# quadratic in the records, so this program collects one small array per download and groups
# them at the end, as jq is usually written for counts like these.
def ms: (.[0:19] + "Z" | fromdateiso8601) * 1000 + (.[20:23] | tonumber);
def busy: sort | reduce .[] as $i ({total: 0, s: null, e: null};
    if .s == null then .s = $i[0] | .e = $i[1]
    elif $i[0] <= .e then .e = ([.e, $i[1]] | max)
    else .total += (.e - .s) | .s = $i[0] | .e = $i[1] end)
  | .total + (if .s == null then 0 else .e - .s end);
def figures($name):
  . as $rs
  | ($rs | map(select(.[1] == "") | .[2])) as $lone
  | ($rs | map(select(.[1] != "")) | group_by(.[1])
     | map([.[0][2], any(.[]; .[2])])) as $units
  | ($lone | map(select(.)) | length) as $lonePassed
  | {group: $name, downloads: ($rs | length),
     units_passed: (($units | map(select(.[1])) | length) + $lonePassed),
     units_failed: (($units | map(select(.[1] | not)) | length) + ($lone | length) - $lonePassed),
     first_pass_units: (($units | map(select(.[0])) | length) + $lonePassed),
     busy_seconds: (($rs | map([.[3], .[4]]) | busy) / 1000),
     failures: ($rs | map(select(.[2] | not) | .[5]) | group_by(.)
                | map({outcome: .[0], count: length}) | sort_by(-.count, .outcome))}
  | . + {units: (.units_passed + .units_failed)}
  | . + {first_pass_yield: (if .units > 0 then 100 * .first_pass_units / .units else 0 end),
         units_per_hour: (if .busy_seconds > 0 then .units * 3600 / .busy_seconds else 0 end)};
# A set-up refusal (nothing was sent to the unit) is no download, no unit and no failure.
[inputs | (.started | ms) as $s | select($s >= $since and $s < $until)
 | select(.ok or .outcome != "set-up")
 | [.port, .unit, .ok, $s, (.ended | ms), (.outcome // "unknown")]]
| (group_by(.[0]) | map(figures(.[0][0]))) + [figures("(all)")]
