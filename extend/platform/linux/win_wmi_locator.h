// Internal to the stand-in layer: how COM's instance creation reaches the
// WMI locator, and the apartment check the WMI objects share with it.
#pragma once

#include "win_com.h"

namespace linux_layer {

// A new WMI locator with one reference, or null when memory runs out.
IUnknown* NewWbemLocator();

// True while the calling thread has an initialised COM apartment.
bool ThreadHasApartment();

}  // namespace linux_layer
