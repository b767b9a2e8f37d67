// The application's units, compiled into the test program: the app target itself carries `main`
// (in its own file, left out here), so the view, player and window are built again for the tests.
#include "standalone/App.cpp"
#include "standalone/Player.cpp"
#include "standalone/View.cpp"
