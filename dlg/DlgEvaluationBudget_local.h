#pragma once
#include "core/String.h"

class Dlg;
template <class T>
class Handle;

// The work budget of evaluations (dlg/DlgEvaluation.cpp): while one runs, every node instance a
// run makes is a visit taken from the budget of the top-level evaluation query, shared by all the
// evaluations it nests.

// A visit to a node of the graph: true outside evaluations, and for a visit the budget still holds;
// false once it has run out (the run makes no further node instance, and the top-level query
// answers as a failed one). A graph the query meets for the first time adds its share first.
bool DlgTakeEvaluationVisit(const Handle<Dlg>& graph);

// Spends the open query's budget at once (a run cut short elsewhere); nothing outside evaluations.
void DlgSpendEvaluationBudget();

// The graph's name for the console, its bytes outside printable ASCII escaped.
String DlgPrintableName(const Dlg* graph);
