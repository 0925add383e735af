#pragma once

namespace wivo {

// The script the host runs at the start of every page document: it gives the page's media
// elements the loopback address of each wivo: address (services/medien.h) and, in developer mode,
// says on the page's console why a media file did not play. It asks the host for the server's
// address through the "wivoMedien" message handler, once, on the page's first media address, and
// takes it as window.__wivoMedien(address).
extern const char* const kMediaScript;

}  // namespace wivo
