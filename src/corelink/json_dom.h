#pragma once

#include <simdjson.h>

#include "corelink/json.h"

namespace wivo {

// One parsed JSON value in the lenient reading of `Wert`.
Wert wertVon(simdjson::dom::element e);

}  // namespace wivo
