# Sums up a record of the program's loop (app/turn_trace.h) run by run. A run's stretch begins at
# the first output step after the loop has been idle for a second or more (or after the program's
# start) and ends with the last step before such an idle time. For each stretch it prints how long
# it lasted and where the UI thread's time went: the messages by kind (paints by the control they
# painted), the appends with their units and longest step, the other steps (repaints of the output
# box, news of runs), the steps at the output timer's ticks in loops not the program's own (a
# menu's, a drag's: they lie inside a message's time), and the waits.
#
# Lines: "m START TOOK msg=0x.. ctl=N inside=US", "s START TOOK progressed=B planned=U units=U",
# "t ..." as "s" for a step at the timer's tick, "w START TOOK limited=B", "p" at each program's
# start; times in microseconds.
function flush(   k) {
  if (!open) return
  printf "run %d: %.2f s, from %.2f s into its program's record\n", ++runs, (last - first) / 1e6, first / 1e6
  for (k in mt) printf "  %-24s n=%5d %8.3f s, longest %4.0f ms\n", k, mc[k], mt[k] / 1e6, mm[k] / 1e3
  printf "  %-24s n=%5d %8.3f s, longest %4.0f ms, %d units\n", "appends", an, at / 1e6, am / 1e3, au
  printf "  %-24s n=%5d %8.3f s, longest %4.0f ms\n", "repaints and news", rn, rt / 1e6, rm / 1e3
  if (tn) printf "  %-24s n=%5d %8.3f s, longest %4.0f ms, %d units\n", "timer steps, other loops", tn,
                 tt / 1e6, tm / 1e3, tu
  printf "  %-24s n=%5d %8.3f s\n", "waits", wn, wt / 1e6
  printf "  %-24s n=%5d %8.3f s\n", "unseen, over 1 ms", hn, ht / 1e6
  delete mt; delete mc; delete mm
  an = at = am = au = rn = rt = rm = wn = wt = hn = ht = tn = tt = tm = tu = 0
  open = 0
}
function field(s) { sub(/^[a-z]+=/, "", s); return s }
$1 == "p" { flush(); previousEnd = -1; next }
# A timer step lies inside a message of the program's loop whose own line comes after it: it waits
# until that line has said which stretch it belongs to, and adds nothing to the unseen time.
$1 == "t" {
  if (!pn) pfirst = $2
  pn++; pt += $3; pu += field($6) + 0; if ($3 > pm) pm = $3
  if ($2 + $3 > plast) plast = $2 + $3
  next
}
{
  unseen = previousEnd >= 0 ? $2 - previousEnd : 0
  previousEnd = $2 + $3
}
($1 == "w" && $3 >= 1e6) || unseen >= 1e6 { flush() }
$1 == "w" && $3 >= 1e6 { next }
open { hn += unseen > 1000; ht += unseen > 1000 ? unseen : 0 }
pn {
  if (!open) { open = 1; first = $1 == "m" && $2 < pfirst ? $2 : pfirst }
  if (plast > last) last = plast
  tn += pn; tt += pt; tu += pu; if (pm > tm) tm = pm
  pn = pt = pu = pm = plast = 0
}
$1 == "s" {
  if (!open) { open = 1; first = $2 }
  last = $2 + $3
  if (field($6) + 0 > 0) { an++; at += $3; au += field($6) + 0; if ($3 > am) am = $3 }
  else { rn++; rt += $3; if ($3 > rm) rm = $3 }
  next
}
!open { next }
$1 == "w" { wn++; wt += $3; next }
$1 == "m" {
  k = field($4) == "0xf" ? "WM_PAINT of control " field($5) : "message " field($4)
  mc[k]++; mt[k] += $3; if ($3 > mm[k]) mm[k] = $3
}
END { flush() }
