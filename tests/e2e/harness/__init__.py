"""What the end-to-end tests and the benchmarks share: the kiosk launched as a
seat runs it (kiosk; wine_kiosk for Nilo-VOD.exe under Wine), the screen and
input (screen, and probe for timing to the millisecond), the demo portal in a
process of its own (demo_portal_process), the hostile test portal
(hostile_portal) and the fixture of a test with a seat on it (hostile_seat),
and waiting (waiting)."""
