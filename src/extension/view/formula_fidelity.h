// How closely a selection formula keeps to the filter it is made from.  A condition that cannot
// be expressed is left out; where it stands decides what that does: under an "and" the formula
// keeps more rows than the view (acceptable, the user is told), but as an alternative of an "or"
// or anywhere under a "not" it would lose rows that the view keeps, and then no formula is made
// at all.  A widened condition (one whose text keeps more rows than the view's) is harmless
// except under a "not", where it narrows.
#pragma once

// Where a condition stands in the filter.
struct FormulaPlace {
  bool inOr = false;     // a direct alternative of an "or"
  bool negated = false;  // somewhere below a "not"
};

// What the conversion of one filter did to its selection; one per conversion.
struct FormulaFidelity {
  bool leftOut = false;   // conditions were left out where that only keeps more rows
  bool narrowed = false;  // a formula would lose rows that the view keeps

  // Records a condition left out at `place`.
  void LeftOut(FormulaPlace place) {
    if (place.inOr || place.negated) {
      narrowed = true;
    } else {
      leftOut = true;
    }
  }
  // Records a condition whose text keeps more rows than the view's, at `place`.
  void Widened(FormulaPlace place) {
    if (place.negated) narrowed = true;
  }
};
