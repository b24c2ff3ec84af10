#pragma once
// The window's speed buttons and the banner's tool buttons are painted controls, not Qt buttons:
// this tells screen readers that they are buttons, with a press action that clicks them.

void InstallAccessibleButtons();
