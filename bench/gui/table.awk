# The GUI matrix's table, from the sample lines of bench/gui/gui_matrix.cpp:
#   sample row=<row> program=built|previous|previous2|... rep=<k> value=<v> [bound=1]
# For each row that has samples, in the matrix's order: the case, its target, and for the built
# program and each previous one (in the order they first appear) the median of the repetitions
# (the upper middle one of an even count) with their range [min-max]; then the verdict on the
# built program's median. Every row is better lower. "misses" when the median, as shown, is above
# the target; "regression against" a previous program when the built median is worse than its
# median by more than the runs' spread (the larger of the two programs' max - min). A row whose
# target is the previous program's figure (the first previous program's) meets it unless it is
# such a regression against it. A previous figure marked given up shows no regression, and a built
# one so marked meets no target. A "*" marks figures of runs given up (lower bounds).
# Usage: awk -f bench/gui/table.awk SAMPLES...
function define(row, label, target, limit, digits) {
  rows[++count] = row
  labels[row] = label
  targets[row] = target
  limits[row] = limit
  places[row] = digits
}

function sort(values, n, i, j, v) {
  for (i = 2; i <= n; ++i) {
    v = values[i]
    for (j = i - 1; j >= 1 && values[j] > v; --j) values[j + 1] = values[j]
    values[j + 1] = v
  }
}

# Sets med, low and high from the cell's samples; false when it has none.
function summarize(cell, n, i, values, parts) {
  if (!(cell in samples)) return 0
  n = split(samples[cell], parts, " ")
  for (i = 1; i <= n; ++i) values[i] = parts[i] + 0
  sort(values, n)
  med = values[int(n / 2) + 1]
  low = values[1]
  high = values[n]
  reps = n
  return 1
}

# Sets text ("median [min-max]", with "*" for runs given up) and med, low and high for the row's
# samples of one program; false when it has none.
function cell_text(row, program) {
  if (!summarize(row SUBSEP program)) return 0
  text = show(med, digits) " [" show(low, digits) "-" show(high, digits) "]"
  if ((row SUBSEP program) in given_up) text = text "*"
  return 1
}

function order(program) {
  return program == "previous" ? 1 : substr(program, length("previous") + 1) + 0
}

function show(v, digits) {
  return sprintf("%." digits "f", v)
}

BEGIN {
  define("quiet-100k", "one run, digits, 100,000 lines: run / floor", "<= 1.10", 1.10, 2)
  define("quiet-1m", "one run, digits, 1,000,000 lines: run / floor", "<= 1.10", 1.10, 2)
  define("four-100k", "four overlapping runs of 100,000 lines: run / floor", "<= 1.10", 1.10, 2)
  define("chinese-100k", "Chinese (8 ideographs a line), 100,000 lines: run / floor", "<= 1.10",
         1.10, 2)
  define("typing-100k", "Tab every 50 ms, digits 100,000: slowdown", "<= 3", 3, 2)
  define("typing-1m", "Tab every 50 ms, digits 1,000,000: slowdown", "<= 3", 3, 2)
  define("typing-chinese", "Tab every 50 ms, Chinese 100,000: slowdown", "<= 3", 3, 2)
  define("typing-100k-nosimsun", "same, digits 100,000, no SimSun stand-in", "<= 3", 3, 2)
  define("typing-1m-nosimsun", "same, digits 1,000,000, no SimSun stand-in", "<= 3", 3, 2)
  define("typing-chinese-nosimsun", "same, Chinese 100,000, no SimSun stand-in", "<= 3", 3, 2)
  define("keys-max", "keys during 100,000 lines of digits: longest wait (ms)", "<= 100", 100, 0)
  define("keys-median", "keys during 100,000 lines of digits: median wait (ms)", "<= 30", 30, 0)
  define("menu", "longest WM_NULL answer, 8 s after a menu held 5 s, 1,000,000 lines (ms)",
         "<= 500", 500, 0)
  define("first-100k", "first output after the click, 100,000 lines (ms)", "<= 100", 100, 0)
  define("first-1m", "first output after the click, 1,000,000 lines (ms)", "<= previous",
         "previous", 0)
  define("picture-100k", "box's picture after its text is whole, 100,000 lines (ms)", "<= 100",
         100, 0)
  define("picture-1m", "box's picture after its text is whole, 1,000,000 lines (ms)", "<= 100",
         100, 0)
}

{ sub(/\r$/, "") }

$1 == "sample" {
  row = ""; program = ""; value = ""; bound = 0
  for (i = 2; i <= NF; ++i) {
    split($i, pair, "=")
    if (pair[1] == "row") row = pair[2]
    else if (pair[1] == "program") program = pair[2]
    else if (pair[1] == "value") value = pair[2]
    else if (pair[1] == "bound") bound = 1
  }
  if (program != "built" && !(program in known)) {
    known[program] = 1
    other[++others] = program
  }
  cell = row SUBSEP program
  samples[cell] = (cell in samples ? samples[cell] " " : "") value
  if (bound) given_up[cell] = 1
}

END {
  # The previous programs in their order on the command line: previous, previous2, ...
  for (p = 2; p <= others; ++p) {
    name = other[p]
    for (q = p - 1; q >= 1 && order(other[q]) > order(name); --q) other[q + 1] = other[q]
    other[q + 1] = name
  }
  header = "| case | target | built: median [min-max] |"
  rule = "| --- | --- | --- |"
  for (p = 1; p <= others; ++p) {
    header = header " " other[p] ": median [min-max] |"
    rule = rule " --- |"
  }
  print header " verdict |"
  print rule " --- |"
  for (r = 1; r <= count; ++r) {
    row = rows[r]
    digits = places[row]
    has_built = cell_text(row, "built")
    built = text; built_med = med; built_spread = high - low; built_reps = reps
    built_bound = (row SUBSEP "built") in given_up
    line = ""
    regressions = ""
    has_any = has_built
    for (p = 1; p <= others; ++p) {
      if (!cell_text(row, other[p])) { line = line " - |"; continue }
      has_any = 1
      line = line " " text " |"
      if (!has_built) continue
      spread = built_spread > high - low ? built_spread : high - low
      # A previous figure that is a lower bound (a run given up) shows no regression.
      if (built_med - med > spread && !((row SUBSEP other[p]) in given_up)) {
        regressions = regressions (regressions == "" ? "" : ", ") other[p]
        if (other[p] == "previous") against_first = 1
      }
      if (other[p] == "previous") has_first = 1
    }
    if (!has_any) continue
    verdict = ""
    if (has_built) {
      if (limits[row] == "previous") {
        verdict = has_first ? (against_first ? "misses" : "meets") : "no previous"
      } else {
        verdict = show(built_med, digits) + 0 <= limits[row] ? "meets" : "misses"
      }
      # A lower bound within the target says nothing of the figure itself.
      if (built_bound && verdict == "meets") verdict = "unknown (given up)"
      if (regressions != "") verdict = verdict ", regression against " regressions
      if (built_reps < 2) verdict = verdict " (1 run)"
    }
    has_first = against_first = 0
    printf "| %s | %s | %s |%s %s |\n", labels[row], targets[row], has_built ? built : "-", line,
           verdict
  }
}
