// A pointer and a keyboard for a headless compositor, which has no input devices: virtual ones,
// made before any client starts and driven by lines on standard input, each answered with "ok"
// once the compositor has handled it:
//   abs X Y W H   the pointer to (X, Y) of a layout W x H in size
//   rel DX DY     the pointer by (DX, DY)
//   press         the left button goes down              release   and up
//   keys C...     the keys with these evdev codes go down in order and up in reverse order
//   token         answered with an activation token from the compositor (xdg-activation), as a
//                 launcher gets one for the program it starts, instead of "ok"
// The pointer's moves go through the compositor's own pointer path, so that an interactive move or
// resize that a client started follows them, as it follows a hand. The keyboard has the usual US
// layout from the start: a client matches its accelerators and key bindings against the keymap it
// got first. It all ends when standard input closes.

#define _GNU_SOURCE
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* pointerManager;
static struct zwp_virtual_keyboard_manager_v1* keyboardManager;
static struct xdg_activation_v1* activation;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    pointerManager =
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  } else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    keyboardManager =
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
  } else if (strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
  }
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener listener = {global, globalRemove};

// Hands the compositor the US keymap; the state follows the modifiers the keys set.
static struct xkb_state* giveKeymap(struct zwp_virtual_keyboard_v1* keyboard) {
  struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
  struct xkb_keymap* keymap =
      context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
  if (!keymap) return NULL;
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const size_t size = strlen(text) + 1;
  const int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != (ssize_t)size) return NULL;
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
  close(fd);
  free(text);
  return xkb_state_new(keymap);
}

static void tokenDone(void* data, struct xdg_activation_token_v1* token, const char* text) {
  (void)token;
  *(char**)data = strdup(text);
}

static const struct xdg_activation_token_v1_listener tokenListener = {tokenDone};

// A token with no seat, serial or surface, as a launcher asks for one: the compositor decides
// what the window that comes with it may do.
static char* fetchToken(struct wl_display* display) {
  if (!activation) return NULL;
  char* text = NULL;
  struct xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation);
  xdg_activation_token_v1_add_listener(token, &tokenListener, &text);
  xdg_activation_token_v1_commit(token);
  while (!text && wl_display_dispatch(display) >= 0) {
  }
  xdg_activation_token_v1_destroy(token);
  return text;
}

static void taste(struct zwp_virtual_keyboard_v1* keyboard, struct xkb_state* state, uint32_t time,
                  uint32_t code, int down) {
  zwp_virtual_keyboard_v1_key(
      keyboard, time, code, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  // xkb counts keys from 8 on, evdev from 0.
  xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  zwp_virtual_keyboard_v1_modifiers(keyboard,
                                    xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                    xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                    xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                    xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
}

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!seat || !pointerManager || !keyboardManager) {
    fprintf(stderr, "the compositor offers no virtual pointer or keyboard\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager, seat);
  zwlr_virtual_pointer_v1_frame(pointer);
  struct zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager, seat);
  struct xkb_state* state = giveKeymap(keyboard);
  if (!state) {
    fprintf(stderr, "no keymap\n");
    return 1;
  }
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
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (sscanf(line, "rel %lf %lf", &a, &b) == 2) {
      zwlr_virtual_pointer_v1_motion(pointer, time, wl_fixed_from_double(a),
                                     wl_fixed_from_double(b));
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (strncmp(line, "press", 5) == 0) {
      zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (strncmp(line, "release", 7) == 0) {
      zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (strncmp(line, "token", 5) == 0) {
      char* token = fetchToken(display);
      printf("%s\n", token ? token : "");
      fflush(stdout);
      free(token);
      continue;
    } else if (strncmp(line, "keys", 4) == 0) {
      uint32_t codes[8];
      int n = 0;
      char* rest = line + 4;
      char* end = NULL;
      for (long code; n < 8 && (code = strtol(rest, &end, 10), end != rest); rest = end) {
        codes[n++] = (uint32_t)code;
      }
      for (int i = 0; i < n; ++i) taste(keyboard, state, time, codes[i], 1);
      for (int i = n - 1; i >= 0; --i) taste(keyboard, state, time + 5, codes[i], 0);
    } else {
      printf("unknown\n");
      fflush(stdout);
      continue;
    }
    if (wl_display_roundtrip(display) < 0) break;
    printf("ok\n");
    fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwp_virtual_keyboard_v1_destroy(keyboard);
  wl_display_disconnect(display);
  return 0;
}
