#pragma once

#include "platform/desktop.h"

namespace wivo {

// The main menu: application, Edit and Window menus, in German or English.
MenuTree menueBaum(bool englisch);

}  // namespace wivo
