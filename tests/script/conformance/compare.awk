# Compares the outputs of the conformance scripts (see run_conformance.sh).
# Input files: expected_differences.txt ("[class]" lines, then one case id a
# line; "#" starts a comment), then the manifest (name, vm-only flag, our exit
# status, stock exit status, first error lines). Outputs are read from
# work/NAME.ours.out and work/NAME.stock.out: "id<TAB>value" lines, and
# "#want<TAB>id<TAB>value" when our value is not the dialect's.

function out(line) {
  print line
  print line >report
}

function readOutput(path, values, wants, order,    line, parts, n) {
  n = 0
  while ((getline line <path) > 0) {
    split(line, parts, "\t")
    if (parts[1] == "#want") {
      wants[parts[2]] = parts[3]
    } else if (line ~ /\t/) {
      if (!(parts[1] in values)) order[++n] = parts[1]
      values[parts[1]] = substr(line, length(parts[1]) + 2)
    }
  }
  close(path)
  return n
}

FNR == NR {
  sub(/#.*/, "")
  sub(/[ \t]+$/, "")
  if ($0 == "") next
  if ($0 ~ /^\[.*\]$/) {
    klass = substr($0, 2, length($0) - 2)
    classes[++nclasses] = klass
    next
  }
  listed[$0] = klass
  listedOrder[++nlisted] = $0
  next
}

{
  name = $1; vmonly = $2; oursRc = $3; stockRc = $4; oursErr = $5; stockErr = $6
  delete ours; delete stock; delete wants; delete order; delete stockOrder; delete unused
  n = readOutput(work "/" name ".ours.out", ours, wants, order)
  m = 0
  if (!vmonly) m = readOutput(work "/" name ".stock.out", stock, unused, stockOrder)
  scripts[++nscripts] = name
  met = 0; same = 0
  for (i = 1; i <= n; i++) {
    id = order[i]
    seen[id] = 1
    if (!(id in wants)) {
      met++
    } else {
      failures[++nfailures] = name ": " id " is " ours[id] ", the dialect says " wants[id]
    }
    if (vmonly) continue
    if ((id in stock) && stock[id] == ours[id]) {
      same++
      if (id in listed) vanished[++nvanished] = id " (" listed[id] "): both give " ours[id]
      continue
    }
    theirs = (id in stock) ? stock[id] : "(no case)"
    if (id in listed) {
      differences[listed[id]] = differences[listed[id]] "\n    " id ": ours " ours[id] " | stock " theirs
      ndiff[listed[id]]++
    } else {
      unexpected[++nunexpected] = id ": ours " ours[id] " | stock " theirs
    }
  }
  for (i = 1; i <= m; i++) {
    id = stockOrder[i]
    if (id in ours) continue
    seen[id] = 1
    if (id in listed) {
      differences[listed[id]] = differences[listed[id]] "\n    " id ": ours (no case) | stock " stock[id]
      ndiff[listed[id]]++
    } else {
      unexpected[++nunexpected] = id ": ours (no case) | stock " stock[id]
    }
  }
  if (oursRc != 0) failures[++nfailures] = name ": our machine exited " oursRc ": " oursErr
  line = sprintf("  %-12s %4d cases, %4d as specified, %s", name, n, met,
                 vmonly ? "our machine only" : same " identical to stock")
  if (!vmonly && stockRc != 0) line = line " (stock exited " stockRc ": " stockErr ")"
  lines[nscripts] = line
  totalCases += n
}

END {
  printf "" >report
  out("Script conformance report")
  out("Scripts:")
  for (i = 1; i <= nscripts; i++) out(lines[i])
  out("Expected differences by class:")
  for (i = 1; i <= nclasses; i++) {
    out(sprintf("  [%s] %d seen%s", classes[i], ndiff[classes[i]], differences[classes[i]]))
  }
  for (i = 1; i <= nlisted; i++) {
    if (!(listedOrder[i] in seen)) vanished[++nvanished] = listedOrder[i] " (" listed[listedOrder[i]] "): no such case"
  }
  out(sprintf("Unexpected differences: %d", nunexpected))
  for (i = 1; i <= nunexpected; i++) out("  " unexpected[i])
  out(sprintf("Expected difference vanished: %d", nvanished))
  for (i = 1; i <= nvanished; i++) out("  " vanished[i])
  out(sprintf("Values other than the dialect's: %d", nfailures))
  for (i = 1; i <= nfailures; i++) out("  " failures[i])
  bad = nunexpected + nvanished + nfailures
  out(sprintf("%d cases in %d scripts; %d problems", totalCases, nscripts, bad))
  close(report)
  exit bad > 0 ? 1 : 0
}
