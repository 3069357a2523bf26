// Stands in for the SDK's strsafe.h (Wine's lacks the wide counted functions): the project's own implementation of them.
#pragma once
#include <windows.h>
#include "platform/linux/win_strsafe.h"
