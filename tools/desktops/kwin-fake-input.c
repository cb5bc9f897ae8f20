// Pointer and keyboard input through KWin's fake input protocol (org_kde_kwin_fake_input), for a
// headless KWin Wayland session, where a click must pass the compositor's own hit test as a
// person's does. KWin offers the protocol only to a program whose desktop file asks for it
// (X-KDE-Wayland-Interfaces); check.sh writes one.
//   kwin-fake-input move X Y | click | type WORD (lower-case letters) | key escape ...
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static struct org_kde_kwin_fake_input* input;

static void announce(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    (void)data;
    if (strcmp(interface, "org_kde_kwin_fake_input") == 0)
        input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4);
}

static void withdraw(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener listener = {announce, withdraw};

// Linux key codes of the letters, row by row of a US keyboard.
static int keyCode(char letter) {
    static const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int first[] = {16, 30, 44};
    for (int row = 0; row < 3; ++row) {
        const char* at = strchr(rows[row], letter);
        if (at) return first[row] + (int)(at - rows[row]);
    }
    return -1;
}

static void press(struct wl_display* display, int code) {
    org_kde_kwin_fake_input_keyboard_key(input, (uint32_t)code, 1);
    wl_display_roundtrip(display);
    org_kde_kwin_fake_input_keyboard_key(input, (uint32_t)code, 0);
    wl_display_roundtrip(display);
    usleep(30000);
}

int main(int argc, char** argv) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwin-fake-input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    if (!input) {
        fprintf(stderr, "kwin-fake-input: the compositor offers no org_kde_kwin_fake_input\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "desktop check", "clicks and types for tools/desktops/check.sh");
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "move") == 0 && i + 2 < argc) {
            org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_int(atoi(argv[i + 1])),
                                                            wl_fixed_from_int(atoi(argv[i + 2])));
            i += 2;
        } else if (strcmp(argv[i], "click") == 0) {
            org_kde_kwin_fake_input_button(input, 0x110, 1); // BTN_LEFT
            wl_display_roundtrip(display);
            org_kde_kwin_fake_input_button(input, 0x110, 0);
        } else if (strcmp(argv[i], "type") == 0 && i + 1 < argc) {
            for (const char* letter = argv[++i]; *letter; ++letter)
                if (keyCode(*letter) >= 0) press(display, keyCode(*letter));
        } else if (strcmp(argv[i], "key") == 0 && i + 1 < argc && strcmp(argv[i + 1], "escape") == 0) {
            press(display, 1);
            ++i;
        } else {
            fprintf(stderr, "kwin-fake-input: what is %s?\n", argv[i]);
            return 2;
        }
        wl_display_roundtrip(display);
        usleep(200000);
    }
    wl_display_disconnect(display);
    return 0;
}
