// One codec frame or one piece of PCM: what a reader hands out and a writer takes.
#pragma once

#include <cstdint>

struct AudioFrame {
    uint8_t* data;
    int32_t length;
};
