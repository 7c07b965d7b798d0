#pragma once

namespace r200 {

// The suite's windows ask for "MS Sans Serif" and its reports for "Arial". On Linux both
// map to Liberation Sans, which has Arial's metrics, so that captions fit as designed.
void installFontSubstitutes();

} // namespace r200
