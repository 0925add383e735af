#pragma once

#include <optional>
#include <string_view>

#include "platform/types.h"

namespace wivo {

// A frame counts as maximised while it lies within this many points of the visible frame.
inline constexpr double kMaxTolerance = 2;
// The size a window leaves its maximised frame for when it has no frame of its own to go back to.
inline constexpr Size kNormalGroesse{1400, 880};
// The share of a small screen's visible frame, in each direction, that a restored window takes
// when its own frame would fill that screen.
inline constexpr double kSmallerShare = 0.8;
// A maximised window held by the pointer stays put until the pointer has gone this far.
inline constexpr double kSolveThreshold = 4;

// Whether `rahmen` fills `visible`, the visible frame of its screen.
bool fillsVisible(const Frame& visible, const Frame& rahmen);

// 1400 × 880 centred on the visible frame, shrunk to fit it and centred by the size it then has.
Frame centredRahmen(const Frame& visible);

// The frame a maximised window on the visible frame `visible` goes back to: `normal`, the frame
// it had before it was maximised, or else `centredRahmen`. A frame whose middle lies off the
// visible frame (recorded on another screen) is centred on it. A frame larger than the visible
// frame is shrunk to it and moved onto it, so that a frame recorded on a larger screen stays on
// this one; a frame that fits is kept where it was. Where the result would fill the visible frame,
// as the default size does on a screen smaller than 1400 × 880, the window would stay maximised, so
// it takes `kSmallerShare` of the visible frame instead, centred, in whole points.
Frame restoredRahmen(const std::optional<Frame>& normal, const Frame& visible);

// The frame of a resize by the edge or corner `edge` ("r", "l", "o", "u", "ro", "ru", "lo", "lu")
// after the pointer moved by (dx, dy) from where the drag began on `start`. The dragged edges stop
// where the frame reaches `minimum`; a frame already smaller than that in one direction stops at
// its start size there instead: touching an edge never makes the frame jump larger, which on a
// small screen would push it past the screen's edge. The opposite edge stays put, also when a stop
// holds the dragged one. Any other text gives `start`.
Frame edgesRahmen(const Frame& start, std::string_view edge, double dx, double dy, Size minimum);

// Whether a move of a maximised window is still too small to pull it off its place.
bool underSolveThreshold(double dx, double dy);

// The frame of size `groesse` that a maximised window `start` takes when the pointer, which took
// hold of it at `handle`, pulls it away at `pointer`: the pointer keeps its share of the width, and
// the top edge follows the pointer's vertical movement.
Frame solvedRahmen(const Frame& start, Point handle, Point pointer, Size groesse);

}  // namespace wivo
