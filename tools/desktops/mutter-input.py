#!/usr/bin/python3
# Pointer and keyboard input through mutter's remote desktop interface (org.gnome.Mutter.RemoteDesktop
# on the session bus), for a headless mutter Wayland session, where a click must pass the
# compositor's own hit test as a person's does:
#   mutter-input.py move X Y | click | type WORD | key escape ...
# Moves are relative (absolute ones need a screen cast stream): to the top left corner, then to X, Y.
import sys
import time

import dbus

bus = dbus.SessionBus()
service = 'org.gnome.Mutter.RemoteDesktop'
manager = dbus.Interface(bus.get_object(service, '/org/gnome/Mutter/RemoteDesktop'), service)
session = dbus.Interface(bus.get_object(service, manager.CreateSession()), service + '.Session')
session.Start()


def key(keysym):
    session.NotifyKeyboardKeysym(dbus.UInt32(keysym), True)
    session.NotifyKeyboardKeysym(dbus.UInt32(keysym), False)


# XWayland drops the first key while it takes the new virtual keyboard's keymap: a Shift first.
key(0xffe1)
time.sleep(0.3)
words = sys.argv[1:]
while words:
    word = words.pop(0)
    if word == 'move':
        x, y = float(words.pop(0)), float(words.pop(0))
        session.NotifyPointerMotionRelative(-100000.0, -100000.0)
        session.NotifyPointerMotionRelative(x, y)
    elif word == 'click':
        session.NotifyPointerButton(272, True)  # BTN_LEFT
        session.NotifyPointerButton(272, False)
    elif word == 'type':
        for letter in words.pop(0):
            key(ord(letter))
            time.sleep(0.03)
    elif word == 'key' and words and words[0] == 'escape':
        words.pop(0)
        key(0xff1b)
    else:
        sys.exit('mutter-input.py: what is ' + word + '?')
    time.sleep(0.2)
session.Stop()
