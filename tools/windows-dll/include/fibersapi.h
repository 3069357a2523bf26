// Stands in for the SDK's fibersapi.h, which libc++'s thread support includes; Wine's windows.h declares the fiber functions itself.
#pragma once
