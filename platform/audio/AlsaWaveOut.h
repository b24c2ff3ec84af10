#pragma once
// The sound card as the wave-out service's device (ALSA), with MPEG Layer III decoded by
// libmpg123. The program calls UseAlsaWaveOut once at start-up.

// Makes the "default" ALSA output the service's device and MessageBeep play the desktop's
// question sound. Device names other than "default" (such as "null") are for checks by hand.
void UseAlsaWaveOut(const char* DeviceName = "default");
