#pragma once

// The program's name, desktop entry and icon on the application object. The name serves the paths Qt derives
// from it; the desktop entry (ru.agenstvo.Register.desktop) lets a desktop match the windows to it; no
// display name is set, because window systems append the display name to every window and box title.
namespace ApplicationIdentity {
// Call once, after the application object is made.
void apply();
// The name alone, for a run without windows.
void applyName();
} // namespace ApplicationIdentity
