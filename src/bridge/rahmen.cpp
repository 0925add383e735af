/*
 * Computes window frames for maximising, resizing by an edge and pulling a maximised window loose,
 * without keeping state or touching a window. The y axis points up, so a frame's origin is its
 * lower left corner and maxY its top edge.
 */
#include "bridge/rahmen.h"

#include <cmath>

namespace wivo {
namespace {

// a when a >= m, else m: unlike std::max a NaN gives the minimum instead of passing through.
double mindestens(double a, double m) { return a >= m ? a : m; }

// The limit itself does not count: a difference of exactly 2 is not near.
bool nah(double a, double b) { return std::fabs(a - b) < kMaxToleranz; }

}  // namespace

bool fuelltSichtbar(const Frame& sichtbar, const Frame& rahmen) {
  return nah(sichtbar.x, rahmen.x) && nah(sichtbar.y, rahmen.y) &&
         nah(sichtbar.width, rahmen.width) && nah(sichtbar.height, rahmen.height);
}

Frame mittigerRahmen(const Frame& sichtbar) {
  return Frame{sichtbar.midX() - kNormalGroesse.width / 2,
               sichtbar.midY() - kNormalGroesse.height / 2,
               sichtbar.width < kNormalGroesse.width ? sichtbar.width : kNormalGroesse.width,
               sichtbar.height < kNormalGroesse.height ? sichtbar.height : kNormalGroesse.height};
}

Frame kantenRahmen(const Frame& start, std::string_view kante, double dx, double dy, Size mindest) {
  const bool bekannt = kante == "r" || kante == "l" || kante == "o" || kante == "u" ||
                       kante == "ro" || kante == "ru" || kante == "lo" || kante == "lu";
  // This also turns away an empty text, on which front() and back() below would be undefined.
  if (!bekannt) return start;

  const bool rechts = kante.front() == 'r';
  const bool links = kante.front() == 'l';
  const bool oben = kante.back() == 'o';
  const bool unten = kante.back() == 'u';

  Frame r = start;
  if (rechts) r.width = mindestens(start.width + dx, mindest.width);
  if (links) {
    r.width = mindestens(start.width - dx, mindest.width);
    // Taken from the clamped width so that the right edge holds: x 100, width 500, dx 300 and
    // minimum 400 give width 400 and x 200, still ending at 600.
    r.x = start.maxX() - r.width;
  }
  if (oben) r.height = mindestens(start.height + dy, mindest.height);
  if (unten) {
    r.height = mindestens(start.height - dy, mindest.height);
    r.y = start.maxY() - r.height;
  }
  return r;
}

bool unterLoeseSchwelle(double dx, double dy) {
  return std::fabs(dx) < kLoeseSchwelle && std::fabs(dy) < kLoeseSchwelle;
}

Frame geloesterRahmen(const Frame& start, Point griff, Point zeiger, Size groesse) {
  // Gripped at 250 of 1000, the share is 0.25; a width of 400 then starts 100 left of the pointer.
  // The minimum of 1 prevents division by zero.
  const double anteil = (griff.x - start.x) / mindestens(start.width, 1);
  const double dy = zeiger.y - griff.y;
  return Frame{zeiger.x - groesse.width * anteil, start.maxY() - groesse.height + dy, groesse.width,
               groesse.height};
}

}  // namespace wivo
