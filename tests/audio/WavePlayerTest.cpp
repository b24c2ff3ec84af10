// Wave playback on the virtual device.
#include <gtest/gtest.h>
