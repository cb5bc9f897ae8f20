#!/usr/bin/python3
# A native Wayland window for check.sh (GTK on its Wayland back end): maximized, so that it lies under
# every point of the display, it prints "shown" once it shows, "press" for each button press,
# "key LETTER" for each key and "focus in" or "focus out" as it gains or loses the keyboard.
#   native-window.py TITLE
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, Gtk  # noqa: E402

Gdk.set_allowed_backends('wayland')
Gtk.init(None)
window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else 'native')
window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.KEY_PRESS_MASK)


def pressed(widget, event):
    print('press', flush=True)
    return True


def typed(widget, event):
    print('key', Gdk.keyval_name(event.keyval), flush=True)
    return True


def focused(widget, event):
    print('focus', 'in' if event.in_ else 'out', flush=True)
    return False


window.connect('button-press-event', pressed)
window.connect('key-press-event', typed)
window.connect('focus-in-event', focused)
window.connect('focus-out-event', focused)
window.connect('map-event', lambda widget, event: print('shown', flush=True))
window.connect('destroy', Gtk.main_quit)
window.maximize()
window.show_all()
Gtk.main()
