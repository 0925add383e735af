#pragma once

namespace wivo {

class App;

// The core ended: unless quitting was decided, the user is told, in the language of this moment.
void kernEndeMelden(App& app);

}  // namespace wivo
