// Minimal bodies of view members that later subsystems own. When a subsystem
// implements one of these, it deletes the body here and defines the member in
// its own folder.
#include "view/ChildView.h"

#include "core/Helpers.h"

// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------
// (defined in view/ChildViewSearch.cpp, view/ChildViewCommands.cpp)

// ---------------------------------------------------------------------------
// Favourites and rubrics
// ---------------------------------------------------------------------------
// (defined in view/ChildViewFavorites.cpp)

// ---------------------------------------------------------------------------
// Map events and hints
// ---------------------------------------------------------------------------



// ---------------------------------------------------------------------------
// Community
// ---------------------------------------------------------------------------
// ---------------------------------------------------------------------------
// Updates
// ---------------------------------------------------------------------------
// (defined in updates/ChildViewUpdates.cpp)
