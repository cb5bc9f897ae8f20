#!/usr/bin/python3
# What check.sh does to an X window that no command-line tool here does:
#   xwindow.py input-shape WINDOW whole|empty   sets the input shape of the window, and of its
#       frame when a window manager put it in one: "whole" takes the window's click-through away
#       (check.sh's control: a click on it then stops there), "empty" lets clicks through again
#   xwindow.py close WINDOW                     asks the window manager to close the window
#       (_NET_CLOSE_WINDOW, as its close button does)
#   xwindow.py activate WINDOW                  asks the window manager to activate the window
#       (_NET_ACTIVE_WINDOW, as a taskbar does)
import ctypes
import ctypes.util
import sys

x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
xext = ctypes.CDLL(ctypes.util.find_library('Xext'))
ulong = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ulong, ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                           ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_uint)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xext.XShapeCombineMask.argtypes = [ctypes.c_void_p, ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int, ulong,
                                   ctypes.c_int]
xext.XShapeCombineRectangles.argtypes = [ctypes.c_void_p, ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                         ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int]
SHAPE_INPUT, SHAPE_SET = 2, 0


class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ulong), ('message_type', ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [('message', ClientMessage), ('pad', ctypes.c_long * 24)]


display = x11.XOpenDisplay(None)
if not display or len(sys.argv) < 3:
    sys.exit('xwindow.py: no X display, or see the top of this file')
window = int(sys.argv[2], 0)
if sys.argv[1] == 'input-shape':
    root, parent, children, count = ulong(), ulong(), ctypes.c_void_p(), ctypes.c_uint()
    x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                   ctypes.byref(count))
    for target in [window] + ([parent.value] if parent.value and parent.value != root.value else []):
        if sys.argv[3] == 'whole':
            xext.XShapeCombineMask(display, target, SHAPE_INPUT, 0, 0, 0, SHAPE_SET)
        else:
            xext.XShapeCombineRectangles(display, target, SHAPE_INPUT, 0, 0, None, 0, SHAPE_SET, 0)
elif sys.argv[1] in ('close', 'activate'):
    event = Event()
    event.message.type = 33  # ClientMessage
    event.message.window = window
    name = b'_NET_CLOSE_WINDOW' if sys.argv[1] == 'close' else b'_NET_ACTIVE_WINDOW'
    event.message.message_type = x11.XInternAtom(display, name, 0)
    event.message.format = 32
    event.message.data[1] = 2  # asked for by a pager or the like, which the user drives
    # SubstructureRedirectMask | SubstructureNotifyMask
    x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, (1 << 20) | (1 << 19), ctypes.byref(event))
else:
    sys.exit('xwindow.py: what is ' + sys.argv[1] + '?')
x11.XSync(display, 0)
