// A pointer for a headless compositor, which has no input devices: a virtual one, driven by lines
// on standard input, each answered with "ok" once the compositor has handled it:
//   abs X Y W H   to (X, Y) of a layout W x H in size      rel DX DY   by (DX, DY)
//   press         the left button goes down                 release     and up
// The moves go through the compositor's own pointer path, so that an interactive move or resize
// that a client started follows them, as it follows a hand. It ends when standard input closes.

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  }
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener listener = {global, globalRemove};

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!seat || !manager) {
    fprintf(stderr, "the compositor offers no virtual pointer\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  zwlr_virtual_pointer_v1_frame(pointer);
  wl_display_roundtrip(display);
  printf("bereit\n");
  fflush(stdout);

  uint32_t time = 0;
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    // Each event a few milliseconds after the last, as the compositor's timing expects.
    time += 10;
    double a = 0, b = 0, c = 0, d = 0;
    if (sscanf(line, "abs %lf %lf %lf %lf", &a, &b, &c, &d) == 4) {
      zwlr_virtual_pointer_v1_motion_absolute(pointer, time, (uint32_t)a, (uint32_t)b, (uint32_t)c,
                                              (uint32_t)d);
    } else if (sscanf(line, "rel %lf %lf", &a, &b) == 2) {
      zwlr_virtual_pointer_v1_motion(pointer, time, wl_fixed_from_double(a),
                                     wl_fixed_from_double(b));
    } else if (strncmp(line, "press", 5) == 0) {
      zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    } else if (strncmp(line, "release", 7) == 0) {
      zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
      printf("unknown\n");
      fflush(stdout);
      continue;
    }
    zwlr_virtual_pointer_v1_frame(pointer);
    if (wl_display_roundtrip(display) < 0) break;
    printf("ok\n");
    fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_disconnect(display);
  return 0;
}
