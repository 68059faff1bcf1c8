#include "app/app_state.h"

// The image is the only allocation that can fail at start. Without it no track can be
// loaded, so a failure here is left to end the program as the allocation error it is.
AppState::AppState() : trackImage(new std::uint8_t[TrackImageCapacity]()) {}
