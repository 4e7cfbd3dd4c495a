#pragma once
// A dark palette like a dark desktop theme's, for pictures of the window in
// dark colours (korvel-lumquist-screenshot --dark) and for the tests that
// check the window follows the palette it is given.

#include <QPalette>

namespace korvel::app {

QPalette DarkPalette();

}  // namespace korvel::app
