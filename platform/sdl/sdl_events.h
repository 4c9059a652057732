// Internal to the SDL backend, open to its tests: how SDL's events become window messages.
#pragma once

#include <SDL.h>

namespace wce::sdl {

// The virtual key of an SDL key code, 0 for a key the program has no use for.
int virtualKey(SDL_Keycode key);
// Starts afresh as a new window does (no button held, no composition), drawn at `scale` times
// the logical size.
void beginWindow(int scale);
// Handles one event as the backend's pump does.
void handleEvent(const SDL_Event& event);

}  // namespace wce::sdl
