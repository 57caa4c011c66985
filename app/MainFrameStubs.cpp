// Members of the main frame that later subsystems own. Each owner replaces its
// body here with its own definition in its folder; none is left.
#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
