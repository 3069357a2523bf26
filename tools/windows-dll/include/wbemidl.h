// Stands in for the SDK's wbemidl.h, which Wine splits into these three.
#pragma once
#include <wbemcli.h>
#include <wbemprov.h>
#include <wbemdisp.h>
