#pragma once

#include <string_view>

#include "platform/types.h"

namespace wivo {

// A frame counts as maximised while it lies within this many points of the visible frame.
inline constexpr double kMaxToleranz = 2;
// The size a window leaves its maximised frame for when it has no frame of its own to go back to.
inline constexpr Size kNormalGroesse{1400, 880};
// A maximised window held by the pointer stays put until the pointer has gone this far.
inline constexpr double kLoeseSchwelle = 4;

// Whether `rahmen` fills `sichtbar`, the visible frame of its screen.
bool fuelltSichtbar(const Frame& sichtbar, const Frame& rahmen);

// The frame a maximised window goes back to when no earlier frame was recorded: 1400 × 880 centred
// on the visible frame, shrunk to fit it. The origin keeps the offsets of the full size, so a small
// screen gets a frame that reaches past its lower left corner.
Frame mittigerRahmen(const Frame& sichtbar);

// The frame of a resize by the edge or corner `kante` ("r", "l", "o", "u", "ro", "ru", "lo", "lu")
// after the pointer moved by (dx, dy) from where the drag began on `start`. The opposite edge stays
// put, also when `mindest` stops the dragged one. Any other text gives `start`.
Frame kantenRahmen(const Frame& start, std::string_view kante, double dx, double dy, Size mindest);

// Whether a move of a maximised window is still too small to pull it off its place.
bool unterLoeseSchwelle(double dx, double dy);

// The frame of size `groesse` that a maximised window `start` takes when the pointer, which took
// hold of it at `griff`, pulls it away at `zeiger`: the pointer keeps its share of the width, and
// the top edge follows the pointer's vertical movement.
Frame geloesterRahmen(const Frame& start, Point griff, Point zeiger, Size groesse);

}  // namespace wivo
