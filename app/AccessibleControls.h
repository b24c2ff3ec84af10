#pragma once
// What a screen reader sees of the window: the painted buttons are buttons with a press action
// that returns at once (the click runs after it, so a question the command asks never holds up
// the reader), the file strip is named after the shown file, the notice is an alert whose name
// is its text, and the window is a frame named by its title.

void InstallAccessibleControls();
