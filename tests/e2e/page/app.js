// Loaded by index.html through the wivo: scheme; the page reports whether it ran.
window.appSkript = true;
