#!/usr/bin/python3
"""A stand-in for a desktop's screensaver on the session bus. It answers
org.freedesktop.ScreenSaver's Inhibit and UnInhibit and writes each call to
the file given, a line each ("Inhibit <application> <cookie>", "UnInhibit
<cookie>"); "ready" once it owns the name.

    /usr/bin/python3 fake_screensaver.py CALLS_FILE
"""
import sys

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="UnInhibit"><arg type="u" direction="in"/></method>
</interface></node>"""

calls = open(sys.argv[1], "a", buffering=1)
cookies = iter(range(42, 1 << 31))


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "Inhibit":
        cookie = next(cookies)
        calls.write("Inhibit %s %d\n" % (parameters.unpack()[0], cookie))
        invocation.return_value(GLib.Variant("(u)", (cookie,)))
    else:
        calls.write("UnInhibit %d\n" % parameters.unpack()[0])
        invocation.return_value(None)


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/org/freedesktop/ScreenSaver", info, on_call, None, None)


def on_name(connection, name):
    calls.write("ready\n")


def on_lost(connection, name):
    sys.exit(1)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.ScreenSaver", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 on_lost)
GLib.MainLoop().run()
