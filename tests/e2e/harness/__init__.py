"""What the end-to-end tests and the benchmarks share: the kiosk launched as a
seat runs it (kiosk), the screen and input (screen, and probe for timing to
the millisecond), the demo portal in a process of its own (demo_portal), the
hostile test portal (hostile_portal), and waiting (waiting)."""
