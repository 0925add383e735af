/*
 * Works out window frames by plain arithmetic on the values passed in and keeps no state. One part
 * tells whether a window fills its screen's visible frame and which frame it comes back to; the
 * other turns pointer movement into a resized frame or one pulled off its maximised place. Y grows
 * upwards, so a frame's y is its lower edge and maxY() its upper one.
 */
#include "fenster/rahmen.h"

#include <algorithm>
#include <cmath>

namespace wivo {
namespace {

// a when a >= m, else m: unlike std::max a NaN gives the minimum instead of passing through.
double mindestens(double a, double m) { return a >= m ? a : m; }

bool nah(double a, double b) { return std::fabs(a - b) < kMaxToleranz; }

}  // namespace

bool fuelltSichtbar(const Frame& sichtbar, const Frame& rahmen) {
  return nah(sichtbar.x, rahmen.x) && nah(sichtbar.y, rahmen.y) &&
         nah(sichtbar.width, rahmen.width) && nah(sichtbar.height, rahmen.height);
}

Frame mittigerRahmen(const Frame& sichtbar) {
  const double breite = std::min(sichtbar.width, kNormalGroesse.width);
  const double hoehe = std::min(sichtbar.height, kNormalGroesse.height);
  return Frame{sichtbar.midX() - breite / 2, sichtbar.midY() - hoehe / 2, breite, hoehe};
}

Frame wiederhergestellterRahmen(const std::optional<Frame>& normal, const Frame& sichtbar) {
  Frame r = normal ? *normal : mittigerRahmen(sichtbar);
  // A frame recorded on another screen comes back centred on this one, where the window is.
  const bool hier = r.midX() >= sichtbar.x && r.midX() <= sichtbar.maxX() &&
                    r.midY() >= sichtbar.y && r.midY() <= sichtbar.maxY();
  if (!hier) {
    r.x = sichtbar.midX() - r.width / 2;
    r.y = sichtbar.midY() - r.height / 2;
  }
  // The size is cut first because the clamp limits are worked out from it; a frame that already
  // fits keeps its place.
  if (r.width > sichtbar.width || r.height > sichtbar.height) {
    r.width = std::min(r.width, sichtbar.width);
    r.height = std::min(r.height, sichtbar.height);
    r.x = std::clamp(r.x, sichtbar.x, sichtbar.maxX() - r.width);
    r.y = std::clamp(r.y, sichtbar.y, sichtbar.maxY() - r.height);
  }
  // A frame that fills the screen would still count as maximised, so a smaller, centred one takes
  // its place.
  if (fuelltSichtbar(sichtbar, r)) {
    const double breite = std::round(sichtbar.width * kKleinerAnteil);
    const double hoehe = std::round(sichtbar.height * kKleinerAnteil);
    r = Frame{sichtbar.x + std::round((sichtbar.width - breite) / 2),
              sichtbar.y + std::round((sichtbar.height - hoehe) / 2), breite, hoehe};
  }
  return r;
}

Frame kantenRahmen(const Frame& start, std::string_view kante, double dx, double dy, Size mindest) {
  const bool bekannt = kante == "r" || kante == "l" || kante == "o" || kante == "u" ||
                       kante == "ro" || kante == "ru" || kante == "lo" || kante == "lu";
  if (!bekannt) return start;

  const bool rechts = kante.front() == 'r';
  const bool links = kante.front() == 'l';
  const bool oben = kante.back() == 'o';
  const bool unten = kante.back() == 'u';

  // std::min keeps `mindest` where the start size is not a number.
  const Size stopp{std::min(mindest.width, start.width), std::min(mindest.height, start.height)};
  Frame r = start;
  if (rechts) r.width = mindestens(start.width + dx, stopp.width);
  // The right edge stays put: with x 100, width 1200, a stop of 1000 and dx 300, the width ends at
  // 1000 and x at 300.
  if (links) {
    r.width = mindestens(start.width - dx, stopp.width);
    r.x = start.maxX() - r.width;
  }
  if (oben) r.height = mindestens(start.height + dy, stopp.height);
  if (unten) {
    r.height = mindestens(start.height - dy, stopp.height);
    r.y = start.maxY() - r.height;
  }
  return r;
}

// Reaching the threshold on one axis is enough to loosen the window.
bool unterLoeseSchwelle(double dx, double dy) {
  return std::fabs(dx) < kLoeseSchwelle && std::fabs(dy) < kLoeseSchwelle;
}

// The pointer keeps its share of the width and its distance from the top edge: gripped at 500 of
// 2000, a window 1000 wide starts 250 left of the pointer.
Frame geloesterRahmen(const Frame& start, Point griff, Point zeiger, Size groesse) {
  const double anteil = (griff.x - start.x) / mindestens(start.width, 1);
  const double dy = zeiger.y - griff.y;
  return Frame{zeiger.x - groesse.width * anteil, start.maxY() - groesse.height + dy, groesse.width,
               groesse.height};
}

}  // namespace wivo
